// The older menu system's controller, items and frames.

#include "ui/menu.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace {
// The one controller lives as long as the program, and other code reaches it through
// gMenuController. It is not allocated, so that pointer must not be deleted.
CMenuController ourMenuController;

// The frames' texture: the menus are never drawn in this game, so it is
// never named or cached.
textureStruct tex_menuFrame;

// A float held inside an integer type's range; NaN is 0.
template <typename T>
T saturate(float value) {
    // NaN has to be caught first: it fails both comparisons below and would reach the cast, where
    // the result is undefined.
    if (std::isnan(value)) return 0;
    const double v = std::trunc(static_cast<double>(value));
    // The comparison is made in double, which holds both ends of the 32-bit types exactly; a float
    // would round 2147483647 up to 2147483648. So 3e9 becomes 2147483647 as int32_t but stays
    // 3000000000 as uint32_t, and -3.7 becomes -3 and 0.
    if (v <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    if (v >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}

} // namespace

CMenuController* gMenuController = &ourMenuController;

// --- items ------------------------------------------------------------------------------------

void CMenuItem::setDefaults() {
    // Also drops the value binding and the user data and puts back the standard callback. Calling
    // it on an item in use therefore means binding it again; until then getValue gives 0 and
    // setValue false.
    visible = true;
    selected = false;
    x = y = width = height = 0.0f;
    foregroundColor = 0xFFFAFAFAu;
    backgroundColor = 0xFF004B96u;
    selectedForegroundColor = 0xFFFFFFFFu;
    selectedBackgroundColor = 0xFF004B96u;
    disabledForegroundColor = 0xFF96785Au;
    disabledBackgroundColor = 0xFF32281Eu;
    valueKind = eValueNone;
    valueVariable = nullptr;
    userData = nullptr;
    onSet = &CMenuItem::static_setValueCallback;
}

void CMenuItem::setPos(float px, float py) {
    x = px;
    y = py;
}

void CMenuItem::setSize(float w, float h) {
    width = w;
    height = h;
}

void CMenuItem::setBounds(float px, float py, float w, float h) {
    // Goes through the virtual setPos and setSize, so a class that overrides either sees changes
    // of bounds too.
    setPos(px, py);
    setSize(w, h);
}

void CMenuItem::getPos(float& px, float& py) const {
    px = x;
    py = y;
}

void CMenuItem::getSize(float& w, float& h) const {
    w = width;
    h = height;
}

void CMenuItem::getBounds(float& px, float& py, float& w, float& h) const {
    getPos(px, py);
    getSize(w, h);
}

// The kind alone decides how the untyped pointer is read, so it must match the variable's real
// type. Integers beyond 2^24 may be rounded: 16777217 reads back as 16777216.
float CMenuItem::getValue() const {
    if (!valueVariable) return 0.0f;
    switch (valueKind) {
    case eValueInt:
        return static_cast<float>(*static_cast<const int32_t*>(valueVariable));
    case eValueFloat:
        return *static_cast<const float*>(valueVariable);
    case eValueBool:
        return *static_cast<const bool*>(valueVariable) ? 1.0f : 0.0f;
    case eValueUnsigned:
        return static_cast<float>(*static_cast<const uint32_t*>(valueVariable));
    default:
        return 0.0f;
    }
}

bool CMenuItem::setValue(float value) {
    // valueChanged runs only after the callback has accepted the value, so an override can read
    // the new value through getValue.
    if (!onSet || !onSet(this, value)) return false;
    valueChanged();
    return true;
}

void CMenuItem::setDataModel(EValueKind kind, void* variable) {
    // Only the address is kept, so the variable must outlive the binding. Kind and pointer are set
    // together because the reads and writes trust the pair.
    valueKind = kind;
    valueVariable = variable;
}

bool CMenuItem::static_setValueCallback(CMenuItem* item, float value) {
    if (!item || !item->valueVariable) return false;
    switch (item->valueKind) {
    case eValueInt:
        *static_cast<int32_t*>(item->valueVariable) = saturate<int32_t>(value);
        return true;
    case eValueFloat:
        *static_cast<float*>(item->valueVariable) = value;
        return true;
    case eValueBool:
        *static_cast<bool*>(item->valueVariable) = value != 0.0f;
        return true;
    case eValueUnsigned:
        *static_cast<uint32_t*>(item->valueVariable) = saturate<uint32_t>(value);
        return true;
    default:
        return false;
    }
}

void CMenuFrame::setDefaults() {
    // The base defaults must come first, since they set a background colour that the frame then
    // replaces.
    CMenuItem::setDefaults();
    frame = true;
    backgroundColor = 0xE0000000u;
    frameTexture = &tex_menuFrame;
}

// --- the controller ----------------------------------------------------------------------------

void CMenuController::setMessage(const char* text) {
    // The text passes through "%s", so percent signs in it are printed as they stand. Longer text
    // is cut and still ends in a null.
    std::snprintf(message, sizeof message, "%s", text ? text : "");
}

void CMenuController::exitMenuSystem() {
    if (!menuActive) return;
    menuActive = false;
}

void CMenuController::freeMemory() {
    // The slots are only cleared and no CMenu is deleted through them. The controller's destructor
    // calls this as well, and repeating it does no harm.
    for (CMenu*& menu : menus) menu = nullptr; // the game builds no menus
}
