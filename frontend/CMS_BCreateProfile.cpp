// The profile-creation station, the appearance it edits, its selection
// buttons, the game-mode window and the on-screen keyboard.

#include "frontend/CMS_BCreateProfile.h"

#include "angler/Angler.h"
#include "core/box3d.h"
#include "core/run.h"
#include "core/strlist.h"
#include "core/strutil.h"
#include "entity/veska.h"
#include "frontend/CMenuCameraPath.h"
#include "frontend/CMenuCameraPoint.h"
#include "frontend/CMenuHero.h"
#include "game/CStatistics.h"
#include "game/game.h"
#include "game/game_messages.h"
#include "game/gameview_cams.h"
#include "platform/controls.h"
#include "platform/gcrun.h"
#include "platform/keys.h"
#include "render/mini3d.h"
#include "ui/InGameMenu.h"
#include "ui/MenuFont.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

using cams::actorAs;

// Lets the player shape an angler, name it and pick a game mode, in three windows under one root
// container. The look lives in one shared CProfileData: a selection button writes its value there,
// the common onChange brings the dependent fields back into range, and applyChanges turns the
// result into part and material names in the profile's customization list and on the angler. OK in
// the character window opens the keyboard, an accepted name opens the mode window, and a mode
// button begins the save and leaves for the main menu. Textures must be cached before the windows
// are built, because the widgets copy them when constructed.
CMS_BCreateProfile* gCreateProfileMenu = nullptr;
// Set by onSelect and read by applyChanges, which puts the angler back here after setting it up
// with another model.
CVector DefaultPosition;

// A row holds shirt, shirt colour and pants, and its number is the clothComb value. Row 7, {2, 2,
// 0}, is shirt "ss" in "orange". The order matters: the last row, 13, is offered only to gender 1,
// so a new row put in before it would shift the limits of 12 and 13 used by the buttons.
const int32_t clothCombShirtShirtColorPantsLookup[CProfileData::kClothCombCount][3] = {
    {0, 0, 0}, {1, 1, 0}, {1, 2, 0}, {1, 3, 0}, {1, 4, 0}, {1, 5, 0}, {2, 1, 0},
    {2, 2, 0}, {2, 3, 0}, {2, 4, 0}, {2, 5, 0}, {3, 6, 0}, {4, 6, 0}, {4, 7, 0},
};

int CMS_BCreateProfile::fileVersion = 1;
// Registered without a create function; the derived station below supplies one and names this
// entry as its parent.
CEntityClassType CMS_BCreateProfile::registryEntry("CMS_BCreateProfile", nullptr,
                                                   &CMS_BCreateProfile::fileVersion, 1,
                                                   &CMenuActor::registryEntry, sizeof(CMS_BCreateProfile));
int CMenuStation_CreateProfile::fileVersion = 1;
CEntityClassType CMenuStation_CreateProfile::registryEntry("CMenuStation_CreateProfile",
                                                           &CMenuStation_CreateProfile::create,
                                                           &CMenuStation_CreateProfile::fileVersion, 1,
                                                           &CMS_BCreateProfile::registryEntry,
                                                           sizeof(CMenuStation_CreateProfile));

namespace {

// These four are shared by the whole file: setup caches them, the button and keyboard constructors
// copy from them, and the station's destructor releases them.
textureStruct tex_button;
textureStruct tex_keyboard;
textureStruct tex_keyboardSel;
textureStruct tex_keyboardCursor;

// The names the angler's part and material names are made of.
const char* const kGenderNames[] = {"m", "f"};
const char* const kRaceNames[] = {"asn", "blk", "cau", "lat"};
// The second spelling, used for skin and hand materials, while kRaceNames goes into part names and
// the model's name. Both are indexed by face, so their order has to stay the same.
const char* const kRaceNames2[] = {"as", "bla", "cau", "lat"};
// Part names and material names shorten the ages differently; both tables and the labels are
// indexed by the same age value.
const char* const kAgePartNames[] = {"teen", "yng", "mid"};
const char* const kAgeMaterialNames[] = {"t", "y", "mid"};
const char* const kAgeLabels[] = {"Youth", "Adult", "Seasoned"};
const char* const kHairColorNames[] = {"black", "blonde", "brown", "red", "white"};
const char* const kFacialHairNames[] = {"shaved", "beard", "full", "goatee", "mus"};
// Style 0 has an empty name, which leaves two underscores in a row in the part name, as in
// "hair_m__cau_teen".
const char* const kMaleHairParts[] = {"", "short", "spik", "lng"};
const char* const kMaleHairMaterials[] = {"", "reg", "reg", "reg"};
// Indexed by the hair style less 4, so style 6 gives "pt".
const char* const kFemaleHairParts[] = {"short", "med", "pt", "bob"};
const char* const kFemaleHairMaterials[] = {"reg", "reg", "pt", "reg"};
const char* const kShirtNames[] = {"hoodie", "ls", "ss", "ts", "hoodie2"};
const char* const kShirtColorNames[] = {"green", "mist", "orange", "sage", "tan", "white", "x", "pink"};
const char* const kEyeColorNames[] = {"blue", "brown", "green", "hazel"};

// An entry of a name table; an index outside it gives "".
template <size_t N>
const char* nameAt(const char* const (&table)[N], int index) {
    return index >= 0 && index < static_cast<int>(N) ? table[index] : "";
}

constexpr int kSelectionX = 16;
constexpr int kCharacterWindowSize = 8;
// The auto-repeat of held left and right: nothing before the counter reaches
// 10, a step every 10 frames up to 50, then one every 3 frames; at 500 the
// counter goes back to 50.
constexpr int32_t kRepeatIdle = 9, kRepeatStart = 10, kRepeatFast = 50, kRepeatWrap = 500;
constexpr int32_t kRepeatSlowStep = 10, kRepeatFastStep = 3;
// The selection arrows, against the button's size.
constexpr float kArrowWidth = 0.18f, kArrowHeight = 0.6f, kArrowDrop = 0.8f, kArrowEdge = 0.4f;
constexpr unsigned kArrowAlphaEnabled = 0xFFu, kArrowAlphaDisabled = 0x88u;
constexpr float kMessageSeconds = 2.0f, kMessageSize = 0.5f;
constexpr unsigned kWhite = 0xFFFFFFFFu;
// Where the angler stands, and how it is turned, in the outdoor front end.
constexpr CVector kAnglerPosition{-430.13f, 2.9f, 366.54f};
constexpr CEulerAngles kAnglerAngles{0.004014f, -0.58682f, 0.0003142f};
constexpr float kSide = 3.0f, kForward = 15.0f;

void centreMessage(const char* text) {
    if (gGame)
        gGame->displayMessage(text, kMessageSeconds, eMessageSlotCenter, -1, -1, eTextAlignCenter, true,
                              kWhite, nullptr, kMessageSize);
}

// The cast is unchecked, so it holds only for elements owned by this station. A null owner comes
// back as null, which the callers test for.
CMS_BCreateProfile* createProfileOf(const CUIElement* e) {
    return static_cast<CMS_BCreateProfile*>(e->owner);
}

// One customization entry, both names cut to the list's 41 characters.
void putEntry(CustomizationsList& list, int slot, const char* part, const char* material) {
    // Starting from the slot's present entry keeps whatever fields are not set below.
    BodypartConfiguration c = list.getConfiguration(slot);
    copyCut(c.partName, part);
    copyCut(c.materialName, material);
    c.location = slot;
    list.setConfiguration(slot, c);
}

} // namespace

// --- the appearance -----------------------------------------------------------------------

void CProfileData::init() {
    *this = CProfileData();
}

// One object for the whole program, made on the first call. Its fields outlive any window, so they
// last until init is called.
CProfileData& CProfileData::instance() {
    static CProfileData data;
    return data;
}

// Searches the table for the row that matches all three clothing fields, without looking at
// clothComb: shirt 1, colour 3, pants 0 gives 3.
int CProfileData::getClothComb() const {
    for (int i = 0; i < kClothCombCount; ++i) {
        const int32_t* row = clothCombShirtShirtColorPantsLookup[i];
        if (row[0] == shirt && row[1] == shirtColor && row[2] == pants) return i;
    }
    // No row matches. The clothing button then holds -1, from which a step right lands on 0 and a
    // step left wraps to the top row.
    return -1;
}

// An index outside the table changes nothing. Otherwise the index and the three fields move
// together, and as no two rows are alike, getClothComb then gives the same index back.
void CProfileData::setClothComb(int i) {
    if (i < 0 || i >= kClothCombCount) return;
    clothComb = i;
    shirt = clothCombShirtShirtColorPantsLookup[i][0];
    shirtColor = clothCombShirtShirtColorPantsLookup[i][1];
    pants = clothCombShirtShirtColorPantsLookup[i][2];
}

// --- the selection buttons ----------------------------------------------------------------

ProfileSelectionButton::ProfileSelectionButton(CUIElement* parent, int row, const char* label)
    : GenericTexturedUI::Button(parent, kSelectionX,
                                GenericTexturedUI::fy_most_top + row * GenericTexturedUI::fyoffset_unit,
                                label),
      rowIndex(row) {
    // Copied as it stands now, so tex_button has to be cached before any button is made.
    buttonTexture = tex_button;
}

CMS_BCreateProfile* ProfileSelectionButton::station() const {
    return createProfileOf(this);
}

void ProfileSelectionButton::Render(float x, float y, float z, float s) const {
    if (s < kMinScale) return;
    GenericTexturedUI::Button::Render(x, y, z, s);
    if (!isFocus()) return;
    const unsigned alpha = isEnable() ? kArrowAlphaEnabled : kArrowAlphaDisabled;
    // Keeps the button's own colour in the low 24 bits and replaces only the alpha: 0xFF204060
    // becomes 0x88204060 on a disabled button.
    const unsigned colour = (getButtonColor() & 0x00FFFFFFu) | (alpha << 24);
    const float w = kArrowWidth * height * s, h = kArrowHeight * height * s;
    const float bottom = y - s * (kArrowDrop * height + yOffset);
    CMini3D::texture(&GenericTexturedUI::tex_leftrightArrow, 0);
    using namespace GenericTexturedUI;
    DrawQuadUV(-kArrowEdge * width * s, bottom, z, w, h, tex_leftrightArrow_leftArrow_u1,
               tex_leftrightArrow_leftArrow_v1, tex_leftrightArrow_leftArrow_u2,
               tex_leftrightArrow_leftArrow_v2, colour, true);
    // Taking off w mirrors the left arrow. With width 4, height 1 and s 1, the left arrow is
    // placed at -1.6 and the right one at 1.42, so that its 0.18 of width ends at 1.6.
    DrawQuadUV(kArrowEdge * width * s - w, bottom, z, w, h, tex_leftrightArrow_rightArrow_u1,
               tex_leftrightArrow_rightArrow_v1, tex_leftrightArrow_rightArrow_u2,
               tex_leftrightArrow_rightArrow_v2, colour, true);
}

void ProfileSelectionButton::ProcessControls() {
    GenericTexturedUI::Button::ProcessControls();
    // Runs once a frame for each direction, each with its own counter, so letting go of one side
    // does not disturb the other.
    const auto repeat = [this](int32_t& counter, bool held, bool right) {
        if (!held) {
            // Resting one below kRepeatStart makes the first held frame count to 10, which divides
            // by 10, so a fresh press steps at once.
            counter = kRepeatIdle;
            return;
        }
        // With the button held, steps fall at 10, 20, 30 and 40, then at 51, 54 and so on up to
        // 498. At 500 the counter becomes 50 without a step and 51 follows on the next frame, so
        // the rhythm of three frames is not broken.
        ++counter;
        bool step = false;
        if (counter >= kRepeatWrap)
            counter = kRepeatFast;
        else if (counter >= kRepeatFast)
            step = counter % kRepeatFastStep == 0;
        else if (counter >= kRepeatStart)
            step = counter % kRepeatSlowStep == 0;
        if (!step) return;
        if (right)
            onRight();
        else
            onLeft();
        // Comes after the step, as onChange is what copies the new value into the shared data.
        onChange();
    };
    repeat(leftHold, pressedLeft(controls), false);
    repeat(rightHold, pressedRight(controls), true);
}

void ProfileSelectionButton::onRight() {
    if (CMS_BCreateProfile* s = station()) s->scrollSound.start(nullptr);
    ++value;
    if (value > getMaxBound()) value = getMinBound();
    // The wrap covers only the upper end. The clamp catches a value still below the minimum: 2
    // stepping to 3 with bounds of 4 to 7 becomes 4.
    value = std::clamp(value, getMinBound(), getMaxBound());
}

void ProfileSelectionButton::onLeft() {
    if (CMS_BCreateProfile* s = station()) s->scrollSound.start(nullptr);
    --value;
    if (value < getMinBound()) value = getMaxBound();
    // The counterpart for a value still above the maximum after the step: 10 going to 9 with
    // bounds of 4 to 7 becomes 7.
    value = std::clamp(value, getMinBound(), getMaxBound());
}

// The shared second half of every change. A derived button first writes its value into
// CProfileData and then calls this, which repairs the fields that depend on gender and applies the
// whole look.
void ProfileSelectionButton::onChange() {
    CProfileData& d = CProfileData::instance();
    CMS_BCreateProfile* s = station();
    // Slot 4 is the facial hair button, which is usable only for gender 0.
    if (s && s->selectionButtons[4]) {
        if (d.gender == 0)
            s->selectionButtons[4]->enable();
        else
            s->selectionButtons[4]->disable();
    }
    // A gender change keeps the hair style's number within the other
    // gender's range.
    const int hairMin = d.gender == 0 ? 0 : 4, hairMax = d.gender == 0 ? 3 : 7;
    // The styles of the two genders pair up four apart: style 2 becomes 6 when the gender turns to
    // 1, and 2 again when it turns back.
    if (d.gender == 1 && d.hair < hairMin)
        d.hair += 4;
    else if (d.hair > hairMax)
        d.hair -= 4;
    // Row 13 is open to gender 1 only; switching to gender 0 while wearing it falls back to row
    // 12.
    const int clothMax = d.gender == 0 ? 12 : 13;
    // Also rewrites shirt, shirtColor and pants from the table, so at this point clothComb decides
    // and the three fields follow.
    d.setClothComb(std::clamp(d.clothComb, 0, clothMax));
    // Last, so that the names are built from fields already in range.
    if (s) s->applyChanges();
}

GenderSelectionButton::GenderSelectionButton(CUIElement* p) : ProfileSelectionButton(p, 1, "Gender") {}
void GenderSelectionButton::initValue() {
    value = CProfileData::instance().gender;
}
void GenderSelectionButton::onChange() {
    CProfileData::instance().gender = value;
    // Has to run before the other buttons reread their values, because it may move the hair style
    // and clothing row. Without the reread, the hair button would still hold 2 while the data
    // holds 6, and a step right would give 4 instead of 7.
    ProfileSelectionButton::onChange();
    // The other buttons follow the gender's bounds.
    if (CMS_BCreateProfile* s = station())
        for (ProfileSelectionButton* b : s->selectionButtons)
            if (b && b != this) b->initValue();
}

AgeSelectionButton::AgeSelectionButton(CUIElement* p) : ProfileSelectionButton(p, 2, "Youth") {}
void AgeSelectionButton::Render(float x, float y, float z, float s) const {
    // The label shows the value itself and is refreshed from the shared data at each draw, so age
    // 1 reads "Adult". The text given to the constructor only stands in until then.
    setText(nameAt(kAgeLabels, CProfileData::instance().age), false);
    ProfileSelectionButton::Render(x, y, z, s);
}
void AgeSelectionButton::initValue() {
    value = CProfileData::instance().age;
}
void AgeSelectionButton::onChange() {
    CProfileData::instance().age = value;
    ProfileSelectionButton::onChange();
}

FaceSelectionButton::FaceSelectionButton(CUIElement* p) : ProfileSelectionButton(p, 3, "Face") {}
void FaceSelectionButton::initValue() {
    value = CProfileData::instance().face;
}
void FaceSelectionButton::onChange() {
    CProfileData::instance().face = value;
    ProfileSelectionButton::onChange();
}

HairSelectionButton::HairSelectionButton(CUIElement* p) : ProfileSelectionButton(p, 4, "Hair") {}
void HairSelectionButton::initValue() {
    value = CProfileData::instance().hair;
}
void HairSelectionButton::onChange() {
    CProfileData::instance().hair = value;
    ProfileSelectionButton::onChange();
}
// Both genders share one run of style numbers, 0 to 3 and 4 to 7; applyChanges takes 4 off the
// second group to index its own tables.
int HairSelectionButton::getMinBound() const {
    return CProfileData::instance().gender == 0 ? 0 : 4;
}
int HairSelectionButton::getMaxBound() const {
    return CProfileData::instance().gender == 0 ? 3 : 7;
}

FaceHairSelectionButton::FaceHairSelectionButton(CUIElement* p)
    : ProfileSelectionButton(p, 5, "Facial Hair") {}
void FaceHairSelectionButton::initValue() {
    value = CProfileData::instance().facialHair;
}
void FaceHairSelectionButton::onChange() {
    CProfileData::instance().facialHair = value;
    ProfileSelectionButton::onChange();
}
// For gender 1 the arrows neither move the value nor play the sound. The stored value is kept, so
// it is there again when the gender returns to 0.
void FaceHairSelectionButton::onLeft() {
    if (CProfileData::instance().gender == 0) ProfileSelectionButton::onLeft();
}
void FaceHairSelectionButton::onRight() {
    if (CProfileData::instance().gender == 0) ProfileSelectionButton::onRight();
}

HairColorSelectionButton::HairColorSelectionButton(CUIElement* p)
    : ProfileSelectionButton(p, 6, "Hair Color") {}
void HairColorSelectionButton::initValue() {
    value = CProfileData::instance().hairColor;
}
void HairColorSelectionButton::onChange() {
    CProfileData::instance().hairColor = value;
    ProfileSelectionButton::onChange();
}

ClothSelectionButton::ClothSelectionButton(CUIElement* p) : ProfileSelectionButton(p, 7, "Clothing") {}
void ClothSelectionButton::initValue() {
    value = CProfileData::instance().getClothComb();
}
void ClothSelectionButton::onChange() {
    CProfileData::instance().setClothComb(value);
    ProfileSelectionButton::onChange();
    // Read back because the base clamps the row to what the gender allows, and the button must not
    // go on from a number the data did not accept.
    value = CProfileData::instance().clothComb;
}
int ClothSelectionButton::getMinBound() const {
    return 0;
}
// Has to agree with the limit in ProfileSelectionButton::onChange, which clamps clothComb to the
// same 12 or 13.
int ClothSelectionButton::getMaxBound() const {
    return CProfileData::instance().gender == 0 ? 12 : 13;
}

// --- the game-mode window -----------------------------------------------------------------

namespace DifficultySelectionUI {

DifficultyWindow::DifficultyWindow(CUIElement* parent) : GenericTexturedUI::Window(parent) {
    SetNumButtons(2);
    SetTitle("Game Mode");
    titleOffset = GenericTexturedUI::fy_most_top - GenericTexturedUI::fyoffset_unit / 2;
}

// Goes back to the character window, not to the keyboard; the chosen appearance stays as it is,
// since this path does not reset it.
void DifficultyWindow::onCancel() {
    if (CMS_BCreateProfile* s = createProfileOf(this)) s->backToCharacter();
}

DifficultyButton::DifficultyButton(CUIElement* parent, int y, const char* label, EDifficulty mode)
    : GenericTexturedUI::Button(parent, GenericTexturedUI::fxoffset, y, label), difficulty(mode) {}

void DifficultyButton::onPress() {
    if (gPlayerProfile) {
        // Mode, tutorial state and statistics are all set before BeginSave is called below, so
        // that the save begins with a fresh profile.
        gPlayerProfile->difficulty = difficulty;
        gPlayerProfile->tutorialFinished = 0;
        if (gPlayerProfile->statistics) gPlayerProfile->statistics->Reset();
    }
    gPlayWithoutSaving = 0;
    gPlayWithoutProfile = 0;
    if (gPlayerProfile) gPlayerProfile->BeginSave(true, true);
    if (CMS_BCreateProfile* s = createProfileOf(this)) s->ride(s->pathMainMenu);
}

} // namespace DifficultySelectionUI

// --- the keyboard -------------------------------------------------------------------------

namespace KeyboardUI {

KeyboardWindow::KeyboardWindow(CUIElement* parent) : GenericTexturedUI::Window(parent) {
    showTitleBar = false;
    background = tex_keyboard;
    reset();
}

// Reached from the constructor, a cancel, a name of spaces only and an accepted name. A name
// already in use does not come here, so the player can edit it.
void KeyboardWindow::reset() {
    keyIndex = 0;
    nameLength = 0;
    std::memset(name, 0, sizeof name);
    highlight(0);
    caretOffset = kCaretStart;
}

// The index runs along the rows: the remainder by kColumns is the column and the quotient the row,
// so key kColumns is the first key of the second row.
void KeyboardWindow::highlight(int key) {
    keyIndex = key;
    highlightX = leftX + static_cast<float>(key % kColumns) * kColumnStep;
    highlightY = topY + static_cast<float>(key / kColumns) * kRowStep;
}

// Approximate letter widths in three classes, used to move the caret along the text: "AB1" takes
// 0.18 + 0.21 + 0.07 = 0.46. Typing and erasing must use the same widths, or the caret would not
// return to where it was.
float KeyboardWindow::caretWidth(char c) {
    if (c == '1' || c == 'I' || c == ' ') return 0.07f;
    if (std::strchr("235679ACDEFJKLPSTVXYZ8", c)) return 0.18f;
    return 0.21f;
}

// The grid's edges come from the key index, never from the highlight's
// position, whose sums drift in float.
int KeyboardWindow::keyLeft(int key) {
    // Here and in the three functions below, -1 means there is no key that way.
    return key % kColumns == 0 ? -1 : key - 1;
}
int KeyboardWindow::keyRight(int key) {
    // The Done key has no right neighbour, whatever column it stands in.
    return key == kDoneKey || key % kColumns == kColumns - 1 ? -1 : key + 1;
}
int KeyboardWindow::keyDown(int key) {
    // Tests the index of the key below rather than the row, so a last row that is not full is
    // handled too.
    return key + kColumns >= kKeyCount ? -1 : key + kColumns;
}
int KeyboardWindow::keyUp(int key) {
    return key < kColumns ? -1 : key - kColumns;
}

void KeyboardWindow::confirm() {
    // The name trimmed of spaces at both ends.
    char trimmed[kNameSize];
    // Trims a copy, so that the name on the keyboard stays as typed if it is turned down as a
    // duplicate.
    std::snprintf(trimmed, sizeof trimmed, "%s", name);
    char* first = trimmed;
    while (*first == ' ') ++first;
    // Measured after the leading spaces are skipped: "  Al " ends as "Al" with n 2, and a name of
    // spaces only ends with n 0.
    size_t n = std::strlen(first);
    while (n > 0 && first[n - 1] == ' ') first[--n] = '\0';
    // Stored before the checks, because PlayerNameExists is asked of the profile without being
    // handed a name.
    if (gPlayerProfile) gPlayerProfile->name = first;
    if (n == 0) {
        centreMessage("Please enter a name.");
        reset();
        return;
    }
    if (gPlayerProfile) {
        // Refreshes the list of saves before the name is looked for.
        gPlayerProfile->EnumerateSaveFiles();
        if (gPlayerProfile->PlayerNameExists()) {
            centreMessage("This name already exists. Please enter another.");
            return;
        }
    }
    if (CMS_BCreateProfile* s = createProfileOf(this)) {
        s->switchWindow(s->difficultyWindow);
        // Focus starts on the mode the profile already has; without a profile it goes to button 0.
        const int mode = gPlayerProfile && gPlayerProfile->difficulty == eDifficultyOrvanta ? 1 : 0;
        s->rootContainer->setfocus(s->difficultyButtons[mode]);
    }
    reset();
}

void KeyboardWindow::ProcessControls() {
    // No key is taken until the window has faded in fully.
    if (fade < 1.0f) return;
    if (debounceOK(controls)) {
        if (keyIndex == kDoneKey) {
            if (nameLength > 0) confirm();
        } else if (keyIndex == kEraseKey) {
            if (nameLength > 0) {
                // The width has to be read before the next line cuts the character off.
                caretOffset += caretWidth(name[nameLength - 1]);
                name[--nameLength] = '\0';
            }
            // Adding and subtracting widths in float may leave a small remainder, so an empty name
            // puts the caret exactly back at its start.
            if (nameLength == 0) caretOffset = kCaretStart;
        } else if (nameLength < kMaxNameLength) {
            // Reached only while the name is shorter than kMaxNameLength, so the terminator lands
            // at that index at the latest and the array needs one character more than the maximum.
            const char c = charSet[keyIndex];
            name[nameLength++] = c;
            name[nameLength] = '\0';
            // The offset shrinks as the name grows because Render draws the caret at x -
            // caretOffset, which moves it to the right.
            caretOffset -= caretWidth(c);
        }
    }
    // Pairs each direction's press test with the function that finds the neighbouring key. They
    // are tried in turn, so two directions pressed in one frame add up to a diagonal move.
    const struct {
        bool (*pressed)(SControlInstance*);
        int (*next)(int);
    } moves[] = {
        {debounceLeft, keyLeft}, {debounceRight, keyRight}, {debounceDown, keyDown}, {debounceUp, keyUp}};
    for (const auto& m : moves) {
        if (!m.pressed(controls)) continue;
        const int key = m.next(keyIndex);
        // A push against the grid's edge ends the frame's handling here: later directions and the
        // base window's controls are skipped.
        if (key < 0) return;
        highlight(key);
    }
    GenericTexturedUI::Window::ProcessControls();
}

void KeyboardWindow::onCancel() {
    reset();
    if (CMS_BCreateProfile* s = createProfileOf(this)) s->backToCharacter();
}

void KeyboardWindow::Render(float x, float y, float z, float scale) const {
    const float o = scale * fade;
    if (o < kMinScale) return;
    const float zw = z + depth * o;
    GenericTexturedUI::Window::Render(x, y, zw, scale);
    CMini3D::texture(&tex_keyboardSel, 0);
    // The highlight's position is kept in 64ths of a unit: a highlightX of 96 puts the quad 1.5 to
    // the right of x before o scales it. The row is subtracted, as it counts downwards.
    DrawQuad(o * (x + highlightX / 64.0f), o * (y - highlightY / 64.0f), o * (zw + depth), o, o, kWhite,
             true);
    CMini3D::texture(&tex_keyboardCursor, 0);
    DrawQuad(o * (x - caretOffset), o * (y - caretHeightOffset), o * zw, 0.5f * o, 0.5f * o, kWhite, true);
    DrawText(x - 0.5f, y - 0.9f, zw, o, name, kWhite, 0, 1);
}

} // namespace KeyboardUI

// --- the station --------------------------------------------------------------------------

CMS_BCreateProfile::cwindow::cwindow(CUIElement* parent) : GenericTexturedUI::Window(parent) {
    width = height = kCharacterWindowSize;
    SetTitle("Character");
    titleOffset = GenericTexturedUI::fy_most_top - GenericTexturedUI::fyoffset_unit / 2;
}

void CMS_BCreateProfile::cwindow::onCancel() {
    if (CMS_BCreateProfile* s = createProfileOf(this)) s->ride(s->pathCancel);
}

CMS_BCreateProfile::CMS_BCreateProfile() {
    gCreateProfileMenu = this;
}

CMS_BCreateProfile::~CMS_BCreateProfile() {
    // Clears the global only if it still points here, so a station made later keeps its place.
    if (gCreateProfileMenu == this) gCreateProfileMenu = nullptr;
    for (textureStruct* t : {&tex_button, &tex_keyboard, &tex_keyboardSel, &tex_keyboardCursor})
        CMini3D::releaseTexture(t);
}

// The three handles registered here are the ones setup turns into angler, pathMainMenu and
// pathCancel.
void CMS_BCreateProfile::initClass(CEntityClassTypeRegistry* registry) {
    CEntityClassType& t = registryEntry;
    t.registerWithParent(registry);
    using P = CEntityProperty;
    t.add(P::eDataTypeHActor, "Angler", "hAngler", ENTITY_MEMBER_OFFSET(CMS_BCreateProfile, hAngler), true,
          4);
    t.add(P::eDataTypeHActor, "Main menu", "hPath_mainmenu",
          ENTITY_MEMBER_OFFSET(CMS_BCreateProfile, hPath_mainmenu), true, 4);
    t.add(P::eDataTypeHActor, "Cancel", "hPath_cancel",
          ENTITY_MEMBER_OFFSET(CMS_BCreateProfile, hPath_cancel), true, 4);
    VeskaVirtualMachine::exportClass("CMS_BCreateProfile", "CMenuActor", -1);
}

void CMenuStation_CreateProfile::initClass(CEntityClassTypeRegistry* registry) {
    registryEntry.registerWithParent(registry);
    VeskaVirtualMachine::exportClass("CMenuStation_CreateProfile", "CMS_BCreateProfile", -1);
}

// Stops at the first step that fails and returns false, before any window has been built.
bool CMS_BCreateProfile::setup(String& error, CStrList& warnings) {
    if (!CMenuActor::setup(error, warnings)) return false;
    pathMainMenu = actorAs<CMenuCameraPath>(hPath_mainmenu.ptr());
    pathCancel = actorAs<CMenuCameraPath>(hPath_cancel.ptr());
    // The code that uses the angler tests this pointer, so the station also works without one.
    angler = actorAs<CAngler>(hAngler.ptr());

    if (!MenuFont_Cache(error, warnings)) return false;
    tex_button.setName("ui\\orvanta_menuButton.tga");
    tex_keyboard.setName("ui\\keyboard.tga");
    tex_keyboardSel.setName("ui\\keyboard_focus.tga");
    tex_keyboardCursor.setName("ui\\CURSOR_DIFF.tga");
    for (textureStruct* t : {&tex_button, &tex_keyboard, &tex_keyboardSel, &tex_keyboardCursor})
        if (!CMini3D::cacheTexture(t, error, warnings)) return false;

    // The menu look first: the buttons copy its textures.
    if (!GenericTexturedUI::cache(error, warnings)) return false;
    buildWindows();
    // After buildWindows, so that the container already holds the windows and their buttons.
    rootContainer->cache();
    calculateBoundingBox();
    return true;
}

void CMS_BCreateProfile::buildWindows() {
    characterWindow = new cwindow(rootContainer);
    selectionButtons[0] = new GenderSelectionButton(characterWindow);
    selectionButtons[1] = new AgeSelectionButton(characterWindow);
    selectionButtons[2] = new FaceSelectionButton(characterWindow);
    selectionButtons[3] = new HairSelectionButton(characterWindow);
    // Slot 4 must stay the facial hair button: onChange and onSelect enable and disable it by that
    // index.
    selectionButtons[4] = new FaceHairSelectionButton(characterWindow);
    selectionButtons[5] = new HairColorSelectionButton(characterWindow);
    selectionButtons[6] = new ClothSelectionButton(characterWindow);
    for (ProfileSelectionButton* b : selectionButtons) b->initValue();

    focusElement = selectionButtons[0];
    currentWindow = characterWindow;
    rootContainer->setfocus(selectionButtons[0]);

    difficultyWindow = new DifficultySelectionUI::DifficultyWindow(rootContainer);
    // confirm picks the button to focus by index, so 0 has to stay Arcade and 1 the other mode.
    difficultyButtons[0] = new DifficultySelectionUI::DifficultyButton(
        difficultyWindow, GenericTexturedUI::fy_most_top, "Arcade", eDifficultyArcade);
    difficultyButtons[1] = new DifficultySelectionUI::DifficultyButton(
        difficultyWindow, GenericTexturedUI::fy_most_top + GenericTexturedUI::fyoffset_unit, "Orvanta",
        eDifficultyOrvanta);
    keyboardWindow = new KeyboardUI::KeyboardWindow(rootContainer);
}

// Each visit starts over from the default appearance. The data is reset first, then the buttons
// read it, and only then is it applied to the profile and the angler.
void CMS_BCreateProfile::onSelect() {
    currentWindow = characterWindow;
    rootContainer->setfocus(focusElement);
    CProfileData::instance().init();
    for (ProfileSelectionButton* b : selectionButtons)
        if (b) b->initValue();
    applyChanges();
    // The same rule as in ProfileSelectionButton::onChange, repeated because applyChanges does not
    // touch the buttons.
    if (selectionButtons[4]) {
        if (CProfileData::instance().gender == 0)
            selectionButtons[4]->enable();
        else
            selectionButtons[4]->disable();
    }
    DefaultPosition = kAnglerPosition;
    if (angler) {
        angler->enable(true);
        // Follows applyChanges, which may have set the angler up again and kept its old rotation;
        // this gives the final place and facing.
        angler->warpToEulerAngles(DefaultPosition, kAnglerAngles);
    }
    CMenuActor::onSelect();
}

void CMS_BCreateProfile::onUnselect() {
    if (angler) angler->enable(false);
    CMenuActor::onUnselect();
}

void CMS_BCreateProfile::ProcessControls(SControlInstance* controls) {
    // Any window other than the mode window and the keyboard counts as the character window.
    const bool inCharacterWindow = currentWindow != difficultyWindow && currentWindow != keyboardWindow;
    if (inCharacterWindow && controls &&
        (controls->debounce(eControlMenuOK) || (gKey && gKey->debounce(kConfirmKey)))) {
        // The saves are counted anew before the free slots are checked, so a full card or disk is
        // reported before a name is typed.
        if (gPlayerProfile) gPlayerProfile->EnumerateSaveFiles();
        if (gPlayerProfile && gPlayerProfile->GetFreeSlots() == 0) {
            if (gInGameDialog)
                gInGameDialog->enableDialog(InGameDialog::kMessage, &PlayerProfile::SavingCallback, "",
                                            "The maximum number of save\nslots has been reached.You \ncannot "
                                            "save any more files",
                                            characterWindow, focusElement, false, false, true);
            // Leaves before the base class sees the same press.
            return;
        }
        // A provisional name; confirm replaces it with the one typed.
        if (gPlayerProfile) gPlayerProfile->name = "Player";
        switchWindow(keyboardWindow);
        rootContainer->setfocus(keyboardWindow);
    }
    CMenuActor::ProcessControls(controls);
}

CDisplayListNode* CMS_BCreateProfile::addToDisplayList(CDisplayList& list) {
    return addBasicCallbackToDisplayList(list, kPanelLayer, 0, nullptr, true);
}

// Places the panel 15 along the camera point's own z axis and 3 along its x axis, turned as that
// point is, so it sits the same way in view wherever the point stands. Without a camera point it
// stays where it is.
void CMS_BCreateProfile::reposition() {
    if (!cameraPoint) return;
    const CMatrix& axes = cameraPoint->dirMat;
    CMatrix facing;
    facing.genMatrix(cameraPoint->orient.get());
    warpTo(cameraPoint->pos.get() + axes.getBodyXAxisInInertialSpace() * kSide +
               axes.getBodyZAxisInInertialSpace() * kForward,
           facing);
}

Array<CMenuActor::menupath_t> CMS_BCreateProfile::listAllPaths() const {
    Array<menupath_t> paths;
    paths.add({pathMainMenu, "Main menu"});
    paths.add({pathCancel, "Cancel"});
    return paths;
}

// The way back from both the keyboard and the mode window; focus returns to the element kept in
// focusElement.
void CMS_BCreateProfile::backToCharacter() {
    switchWindow(characterWindow);
    rootContainer->setfocus(focusElement);
}

void CMS_BCreateProfile::ride(CMenuCameraPath* path) {
    if (menuHero) menuHero->select(path);
}

// Builds the names from the shared appearance, writes them into the profile's list, then brings
// the angler into line, either in place or by setting it up with another model. Without a profile
// nothing happens, not even to the angler.
void CMS_BCreateProfile::applyChanges() {
    if (!gPlayerProfile) return;
    const CProfileData& d = CProfileData::instance();
    const char* g = nameAt(kGenderNames, d.gender);
    const char* r = nameAt(kRaceNames, d.face);
    const char* r2 = nameAt(kRaceNames2, d.face);
    const char* a = nameAt(kAgePartNames, d.age);
    const char* am = nameAt(kAgeMaterialNames, d.age);
    const bool male = d.gender == 0;
    const char* hp = male ? nameAt(kMaleHairParts, d.hair) : nameAt(kFemaleHairParts, d.hair - 4);
    const char* hm = male ? nameAt(kMaleHairMaterials, d.hair) : nameAt(kFemaleHairMaterials, d.hair - 4);
    const char* hc = nameAt(kHairColorNames, d.hairColor);
    const char* fh = nameAt(kFacialHairNames, d.facialHair);
    const char* e = nameAt(kEyeColorNames, d.eyeColor);
    const char* s = nameAt(kShirtNames, d.shirt);
    const char* sc = nameAt(kShirtColorNames, d.shirtColor);

    CustomizationsList& list = gPlayerProfile->customizations;
    char part[256], material[256];
    // With gender 0, face 2, age 1 and eye colour 1 this gives "eyes_m_cau_yng" with the material
    // "chars\eyes\eyes_brown".
    std::snprintf(part, sizeof part, "eyes_%s_%s_%s", g, r, a);
    std::snprintf(material, sizeof material, "chars\\eyes\\eyes_%s", e);
    putEntry(list, 0, part, material);
    std::snprintf(part, sizeof part, "hair_%s_%s_%s_%s", g, hp, r, a);
    std::snprintf(material, sizeof material, "chars\\hair\\haircap_%s_%s_%s", g, hm, hc);
    putEntry(list, 1, part, material);
    std::snprintf(part, sizeof part, "head_%s_%s_%s", g, r, a);
    // Facial hair is part of the skin material, and only for gender 0: face 2, age 1, facial hair
    // 3 and hair colour 2 end in "skin_m_cau_y_goatee_brown".
    if (male)
        std::snprintf(material, sizeof material, "chars\\skin\\skin_m_%s_%s_%s_%s", r2, am, fh, hc);
    else
        std::snprintf(material, sizeof material, "chars\\skin\\skin_f_%s_%s_%s", r2, am, hc);
    putEntry(list, 2, part, material);
    std::snprintf(part, sizeof part, "torso_%s_%s", g, s);
    // Shirts 0, 3 and 4 have a material for each gender, the other two share one: clothing row 12
    // gives "torso_m_hoodie2_x" for gender 0, while row 7 gives "torso_ss_orange" for both.
    if (d.shirt == 0 || d.shirt == 3 || d.shirt == 4)
        std::snprintf(material, sizeof material, "chars\\shirt\\torso_%s_%s_%s", g, s, sc);
    else
        std::snprintf(material, sizeof material, "chars\\shirt\\torso_%s_%s", s, sc);
    putEntry(list, 3, part, material);
    std::snprintf(part, sizeof part, "pants_%s", g);
    putEntry(list, 4, part, "chars\\pants\\pants_brown");
    putEntry(list, 5, "shoes", "chars\\shoes\\shoes_brown");
    // Slots 6 and 7 keep their part names; only their materials change.
    std::snprintf(material, sizeof material, "chars\\skin\\hands_%s_%s", g, r2);
    putEntry(list, 6, list.getConfiguration(6).partName, material);
    std::snprintf(material, sizeof material, "chars\\hair\\haircards_%s_%s_%s", g, hm, hc);
    putEntry(list, 7, list.getConfiguration(7).partName, material);
    // The count lives in the list's raw bytes in big-endian order, so it is written through
    // putBigS32 and not by plain assignment.
    putBigS32(list.bytes + CustomizationsList::kCountOffset, CustomizationsList::kMaxConfigurations);
    gPlayerProfile->customizationValid = 1;
    char model[CustomizationsList::kModelSize];
    // Only face and gender choose the model, as in "angler_cau_m.cit"; a change of age, hair or
    // clothing keeps it.
    std::snprintf(model, sizeof model, "angler_%s_%s.cit", r, g);
    list.setModel(model);

    // The profile's list is complete by now, so the choice is kept even with no angler to show it
    // on.
    if (!angler) return;
    CustomizedDeformableModelInstance* instance = &angler->modelInstance;
    if (!instance->getModelPtr())
        GTFO("Assertion failed: %s",
             "Tried to customize a main character that is missing a model!  Did it fail to load?");
    const char* current = instance->getModelName();
    const char* dot = std::strchr(model, '.');
    // Compares up to and including the dot, so the extension does not matter but a longer name
    // does not match: for "angler_cau_m.cit" that is 13 characters. Without a dot the terminator
    // is included, which compares the whole name.
    const size_t compared = dot ? static_cast<size_t>(dot - model) + 1 : std::strlen(model) + 1;
    if (current && __qel_strnicmp(current, model, static_cast<int>(compared)) == 0) {
        // The model is already the right one, so new parts and materials are enough and the full
        // setup below is avoided.
        list.applyTo(instance);
        return;
    }
    // Copied before the setup, so that the angler can be turned the same way afterwards.
    CMatrix rotation = angler->dirMat;
    CSaveShouldNotHitDisk allowDisk;
    // Remembers whether the load thread was already running, so that only a thread started here is
    // stopped at the end.
    const bool threadWasRunning = gGame && gGame->isLoadThreadActive();
    if (gGame && !threadWasRunning) gGame->startLoadThread();
    FastString error;
    CStrList warnings;
    angler->setupGracefully(error, warnings);
    angler->enable(true);
    // Puts the angler back at the station's place with the rotation saved above.
    angler->warpTo(DefaultPosition, rotation);
    angler->warpTo(DefaultPosition, rotation);
    angler->enable(true);
    if (gGame && !threadWasRunning) gGame->killLoadThread();
}
