// Tweak variables: registration, lookup, setting, removal and the tweak file.

#include <gtest/gtest.h>

#include "core/qestream_memory.h"
#include "core/vartable.h"
#include "sdk/host.h"
#include "tests/support/disc_fixture.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

namespace core_vartable_test {
namespace {

// Exercises the global tweak-variable table behind gGVars: registering variables by category and
// label, finding and setting them, freeing records, and applying tweak text from memory or from a
// mounted disc. A record points at a variable that the test itself owns, so the fixture empties
// the table, persistent records included, before and after each test; otherwise a later test could
// meet old names or write through a dead pointer. The text tests register first and load
// afterwards, because a line can only reach a variable that is already in the table.
class VarTableTest : public testing::Test {
protected:
    void SetUp() override { gGVars->removeAll(true); }
    void TearDown() override { gGVars->removeAll(true); }

    static void loadTweaks(const std::string& text) {
        CInStreamMemory in(text.data(), static_cast<int>(text.size()));
        gGVars->loadIni(in);
    }
};

TEST_F(VarTableTest, RegistersFindsAndReplaces) {
    float a = 1.0f, b = 2.0f;
    int i = 7;
    bool flag = true;
    CGlobalVariable* r = gGVars->insertFloat("Render", "Bloom", &a, 0.0f, 4.0f, 0.1f);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->type, eGlobalVarFloat);
    EXPECT_EQ(r->savedValue, 1.0f);
    EXPECT_FALSE(r->persistent);
    EXPECT_STREQ(r->category, "Render");
    // Registering the same category and label again reuses the record and only points it at the
    // new variable, so no second record is spent.
    EXPECT_EQ(gGVars->insertFloat("Render", "Bloom", &b, 0.0f, 4.0f, 0.1f), r);
    EXPECT_EQ(r->variable, &b);

    CGlobalVariable* n = gGVars->insertInt("Render", "Passes", &i, 1, 8, 1);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->type, eGlobalVarInt);
    // Limits and saved values are kept as floats for every type; the saved value starts as the
    // variable's value at registration, here 7 as 7.0f.
    EXPECT_EQ(n->maximum, 8.0f);
    EXPECT_EQ(n->savedValue, 7.0f);
    CGlobalVariable* f = gGVars->insert("Debug", "Wireframe", &flag);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->type, eGlobalVarBool);
    EXPECT_EQ(f->savedValue, 1.0f);
    EXPECT_EQ(f->maximum, 1.0f);
    EXPECT_EQ(f->step, 1.0f);

    EXPECT_EQ(gGVars->findMember("Render", "Passes"), n);
    EXPECT_EQ(gGVars->findMember("render", "Passes"), nullptr); // case counts
    EXPECT_EQ(gGVars->findMember("Render", "passes"), nullptr);
    EXPECT_EQ(gGVars->createCategory("Render"), gGVars->createCategory("Render"));
    // Free records have an empty category and label; they are never found.
    EXPECT_EQ(gGVars->findMember("", ""), nullptr);
    EXPECT_EQ(gGVars->set("", "", 1.0f, false), nullptr);
}

TEST_F(VarTableTest, SetConvertsToTheVariablesType) {
    int i = 0;
    float f = 0.0f;
    bool b = false;
    gGVars->insertInt("T", "i", &i, -10, 10, 1);
    gGVars->insertFloat("T", "f", &f, -10.0f, 10.0f, 1.0f);
    gGVars->insertBool("T", "b", &b);
    // Integers truncate toward zero and stop at the ends of int, so 1e10 gives INT_MAX. The bool
    // is judged from the float itself, not from the truncated integer: 0.5 gives 0 but true, and
    // NaN gives 0 but true because it differs from zero.
    const struct {
        float value;
        int asInt;
        bool asBool;
    } cases[] = {
        {2.9f, 2, true},        {-2.9f, -2, true},       {0.5f, 0, true}, {0.0f, 0, false},
        {1e10f, INT_MAX, true}, {-1e10f, INT_MIN, true}, {NAN, 0, true},
    };
    for (const auto& c : cases) {
        ASSERT_NE(gGVars->set("T", "i", c.value, false), nullptr);
        ASSERT_NE(gGVars->set("T", "b", c.value, false), nullptr);
        EXPECT_EQ(i, c.asInt) << c.value;
        EXPECT_EQ(b, c.asBool) << c.value;
    }
    // The range is not enforced, and only a saving set changes the saved value.
    CGlobalVariable* r = gGVars->set("T", "f", 25.0f, false);
    EXPECT_EQ(f, 25.0f);
    // Still the value from registration, although the variable itself now holds 25.
    EXPECT_EQ(r->savedValue, 0.0f);
    gGVars->set("T", "f", 3.0f, true);
    EXPECT_EQ(r->savedValue, 3.0f);
    EXPECT_EQ(gGVars->set("T", "missing", 1.0f, true), nullptr);
}

TEST_F(VarTableTest, RemovalFreesRecordsAndCategories) {
    float a = 0, b = 0, c = 0;
    gGVars->insertFloat("Temp", "a", &a, 0, 1, 1);
    gGVars->insertFloat("Temp", "b", &b, 0, 1, 1);
    gGVars->insertPersistentFloat("Camera", "Standard Distance", &c, 0, 100, 1);
    // The category exists by now, so this call acts as a lookup. The index is kept to inspect the
    // slot after the name is gone.
    const int temp = gGVars->createCategory("Temp");
    gGVars->remove("Temp", "a");
    EXPECT_EQ(gGVars->findMember("Temp", "a"), nullptr);
    EXPECT_STREQ(gGVars->getCategory(temp), "Temp");
    gGVars->remove("Temp", "b");
    // The category lasted while "b" still used it; removing its last variable frees the slot,
    // which then reads as an empty string, not null.
    EXPECT_STREQ(gGVars->getCategory(temp), "");
    gGVars->remove("Temp", "b"); // nothing left: nothing happens

    gGVars->insertFloat("Temp", "a", &a, 0, 1, 1);
    // Passing false spares the persistent records, so Camera must survive while Temp loses both
    // its record and its category.
    gGVars->removeAll(false);
    EXPECT_EQ(gGVars->findMember("Temp", "a"), nullptr);
    ASSERT_NE(gGVars->findMember("Camera", "Standard Distance"), nullptr);
    bool cameraKept = false;
    for (int i = 0; i < CGlobalVarTable::kMaxCategories; ++i) {
        EXPECT_STRNE(gGVars->getCategory(i), "Temp");
        cameraKept |= std::strcmp(gGVars->getCategory(i), "Camera") == 0;
    }
    EXPECT_TRUE(cameraKept);
    // Unlike removeAll(false), this drops the persistent records as well.
    gGVars->kill();
    EXPECT_EQ(gGVars->findMember("Camera", "Standard Distance"), nullptr);
}

TEST_F(VarTableTest, TablesFill) {
    // One element more than the table holds, so that the refused insert also has a variable of its
    // own.
    static float values[CGlobalVarTable::kMaxVariables + 1];
    for (int i = 0; i < CGlobalVarTable::kMaxVariables; ++i) {
        const std::string label = "v" + std::to_string(i);
        ASSERT_NE(gGVars->insertFloat("Many", label.c_str(), &values[i], 0, 1, 1), nullptr) << i;
    }
    // "Many" already has its category, so this refusal can only come from the lack of a free
    // record.
    EXPECT_EQ(gGVars->insertFloat("Many", "one more", &values[CGlobalVarTable::kMaxVariables], 0, 1, 1),
              nullptr);
    // The category half needs one free record per category, so the full table has to be emptied
    // first.
    gGVars->removeAll(true);

    float v = 0;
    for (int i = 0; i < CGlobalVarTable::kMaxCategories; ++i)
        ASSERT_NE(gGVars->insertFloat(("C" + std::to_string(i)).c_str(), "v", &v, 0, 1, 1), nullptr) << i;
    // A full category list gives -1, and an insert that needs a new category passes that on as
    // null.
    EXPECT_EQ(gGVars->createCategory("One too many"), -1);
    EXPECT_EQ(gGVars->insertFloat("One too many", "v", &v, 0, 1, 1), nullptr);
}

TEST_F(VarTableTest, TweakTextSetsPersistentVariables) {
    float distance = 10.0f, pitch = 0.0f, lag = 1.0f, pivot = 3.0f, other = 0.0f;
    gGVars->insertPersistentFloat("Camera", "Standard Distance", &distance, 0, 100, 0.5f);
    gGVars->insertPersistentFloat("Camera", "Standard Pitch", &pitch, -1, 1, 0.1f);
    gGVars->insertFloat("Camera", "Lag", &lag, 0, 10, 0.1f); // not persistent
    gGVars->insertPersistentFloat("Camera", "Aim Pivot Height", &pivot, 0, 10, 0.1f);
    gGVars->insertPersistentFloat("Other", "Value", &other, 0, 10, 1);
    // Only 12.5, 0.2 and 4 land. After "[camera]" the current category is one that nothing is
    // registered under, so 15 is lost; "[Other" changes nothing, so the pitch of 0.5 is looked up
    // under "camera" too and is lost as well. "[ Other ] extra" counts as "Other": blanks inside
    // the brackets and text after them are dropped.
    loadTweaks("Standard Distance = 99\n" // before any category
               "[Camera]\r\n"
               "Standard Distance = 12.5\r\n"
               "  Standard Pitch=0.2   \n"
               "Lag = 5\n"
               "Aim Pivot Height 7\n"     // no '='
               "Aim Pivot Height = nan\n" // not a finite number
               "[camera]\n"
               "Standard Distance = 15\n" // categories compare with case
               "[Other\n"                 // no ']': ignored, the category stays
               "Standard Pitch = 0.5\n"
               "[ Other ] extra\n"
               "Value = 4\n");
    EXPECT_EQ(distance, 12.5f);
    EXPECT_EQ(pitch, 0.2f);
    EXPECT_EQ(lag, 1.0f);
    EXPECT_EQ(pivot, 3.0f);
    EXPECT_EQ(other, 4.0f);
    // Loading acts as a saving set: the saved value follows the variable.
    EXPECT_EQ(gGVars->findMember("Camera", "Standard Distance")->savedValue, 12.5f);
}

TEST_F(VarTableTest, OverlongNamesInTheTweakTextAreSkipped) {
    const std::string long64(64, 'x');
    const std::string long63(63, 'y');
    float a = 0, b = 0, c = 0;
    gGVars->insertPersistentFloat(long64.c_str(), "a", &a, 0, 10, 1);
    gGVars->insertPersistentFloat("Cat", long64.c_str(), &b, 0, 10, 1);
    gGVars->insertPersistentFloat(long63.c_str(), long63.c_str(), &c, 0, 10, 1);
    // The overlong category must not let "a = 1" through, and [Cat] then gives a good category to
    // test the overlong label alone. Names of 63 characters still match. The line of 600 blanks at
    // the end must do no harm.
    loadTweaks("[" + long64 + "]\na = 1\n[Cat]\n" + long64 + " = 2\n[" + long63 + "]\n" + long63 + " = 3\n" +
               std::string(600, ' ') + "\n");
    EXPECT_EQ(a, 0.0f);
    EXPECT_EQ(b, 0.0f);
    EXPECT_EQ(c, 3.0f);
}

TEST_F(VarTableTest, LoadsTheTweakFileFromTheDisc) {
    float distance = 10.0f;
    gGVars->insertPersistentFloat("Camera", "Standard Distance", &distance, 0, 100, 0.5f);
    {
        // The inner scope ends this disc before the next one is mounted.
        testsupport::TestDisc disc;
        disc.write("data\\other.txt", "[Camera]\nStandard Distance = 1\n");
        disc.mount();
        gGVars->loadIni(); // no file: nothing changes
        EXPECT_EQ(distance, 10.0f);
    }
    testsupport::TestDisc disc;
    // Standard Pitch is not registered here, so its line has to be passed over.
    disc.write("data\\tweak.txt", "[Camera]\r\nStandard Distance = 12.5\r\nStandard Pitch = 0.2\r\n");
    disc.mount();
    gGVars->loadIni();
    EXPECT_EQ(distance, 12.5f);
}

// A tweak file of no bytes, or of zero bytes (zeroed), sets nothing and says
// nothing, as any text without a line it can use: the tweak file names no
// fault of its own. A zero byte ends a line's text.
TEST_F(VarTableTest, ATweakFileOfNoBytesOrZeroedSetsNothingSilently) {
    float distance = 10.0f;
    gGVars->insertPersistentFloat("Camera", "Standard Distance", &distance, 0, 100, 0.5f);
    // The last case gives its length, 34, because a plain literal would end at the zero byte. Its
    // second line is cut to "Standard", which has no '=', so nothing is set.
    const struct {
        const char* what;
        std::string file;
        float distance;
    } kCases[] = {
        {"whole", "[Camera]\nStandard Distance = 12.5\n", 12.5f},
        {"no bytes", "", 10.0f},
        {"zeroed", std::string(40, '\0'), 10.0f},
        {"a zero byte in the line", std::string("[Camera]\nStandard\0Distance = 12.5\n", 34), 10.0f},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        // The first case leaves 12.5 behind, which would make the later ones fail.
        distance = 10.0f;
        testsupport::TestDisc disc;
        disc.write("data\\tweak.txt", c.file);
        disc.mount();
        // Capturing starts after the mount, so only output from loadIni counts.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        gGVars->loadIni();
        EXPECT_EQ(testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(distance, c.distance);
    }
}

} // namespace
} // namespace core_vartable_test
