// The older menu system: a controller with its items and frames. The game
// never switches it on; what is used is the controller's storage-device
// message, which the save code sets and clears, and its answer that no menu
// is active.
#pragma once

#include <cstdint>

#include "core/dirmat.h"
#include "render/light_info.h"
#include "render/texture.h"

class CMenu;

// One item of the older menus: visibility, selection, a rectangle, six
// colours and a value bound to a variable of the caller's.
class CMenuItem {
public:
    // The kinds of variable a value binding writes.
    enum EValueKind : int32_t {
        eValueNone = 0,
        eValueInt = 1,
        eValueFloat = 2,
        eValueBool = 3,
        eValueUnsigned = 4,
    };
    using OnSetCallback = bool (*)(CMenuItem* item, float value);

    CMenuItem() { CMenuItem::setDefaults(); }
    virtual ~CMenuItem() = default;
    CMenuItem(const CMenuItem&) = delete;
    CMenuItem& operator=(const CMenuItem&) = delete;

    virtual void setDefaults();
    virtual int getTypeFlags() const { return 0; }
    virtual void render(bool) {}
    virtual void renderSelected() {}
    virtual void processInput() {}
    virtual void setPos(float x, float y);
    virtual void setSize(float w, float h);
    virtual void setBounds(float x, float y, float w, float h);
    virtual void getPos(float& x, float& y) const;
    virtual void getSize(float& w, float& h) const;
    virtual void getBounds(float& x, float& y, float& w, float& h) const;
    // The bound variable's value as a float (0 without a binding).
    virtual float getValue() const;
    // Writes through the on-set callback; false when it refused.
    virtual bool setValue(float value);
    virtual void valueChanged() {}
    virtual void setDataModel(EValueKind kind, void* variable);
    virtual void setForegroundColor(uint32_t c) { foregroundColor = c; }
    virtual void setBackgroundColor(uint32_t c) { backgroundColor = c; }
    virtual void setSelectedForegroundColor(uint32_t c) { selectedForegroundColor = c; }
    virtual void setSelectedBackgroundColor(uint32_t c) { selectedBackgroundColor = c; }
    virtual void setDisabledForegroundColor(uint32_t c) { disabledForegroundColor = c; }
    virtual void setDisabledBackgroundColor(uint32_t c) { disabledBackgroundColor = c; }
    virtual void setUserData(void* data) { userData = data; }
    virtual void setOnSetCallback(OnSetCallback callback) { onSet = callback; }

    // Writes the value into the bound variable converted to its kind (a bool
    // is true for anything but 0; a value beyond an integer kind's range is
    // held at its end, NaN is 0); false for an unknown kind or no variable.
    static bool static_setValueCallback(CMenuItem* item, float value);

    bool visible;
    bool selected;
    float x, y, width, height;
    uint32_t foregroundColor, backgroundColor;
    uint32_t selectedForegroundColor, selectedBackgroundColor;
    uint32_t disabledForegroundColor, disabledBackgroundColor;
    EValueKind valueKind;
    void* valueVariable; // not owned
    void* userData;
    OnSetCallback onSet;
};

// A framed panel of the older menus.
class CMenuFrame : public CMenuItem {
public:
    static constexpr int kTypeFlags = 66;

    CMenuFrame() { CMenuFrame::setDefaults(); }
    void setDefaults() override;
    int getTypeFlags() const override { return kTypeFlags; }

    bool frame = false;
    textureStruct* frameTexture = nullptr; // not owned
};

class CMenuController {
public:
    static constexpr int kMenuSlots = 26;
    static constexpr int kMessageSize = 256;

    CMenuController() = default;
    ~CMenuController() { freeMemory(); }
    CMenuController(const CMenuController&) = delete;
    CMenuController& operator=(const CMenuController&) = delete;

    // Keeps its own copy of the text (at most 255 characters); null clears it.
    void setMessage(const char* text);
    const char* getMessage() const { return message; }
    bool isMenuActive() const { return menuActive; }
    // Nothing while the menu system is inactive, which it always is here.
    void exitMenuSystem();
    // One frame of the menu system; nothing is drawn, the calls are counted.
    void renderScreen() { ++screensRendered; }
    // Deletes the menus of the slots (there are none).
    void freeMemory();

    CMenu* menus[kMenuSlots] = {};
    int32_t currentMenu = 0;
    CMenuFrame messageFrame;
    bool drawCurrentMenu = true;
    bool menuActive = false;
    float menuClock = 0.0f;
    CBasicLightInfo light;
    // The renderer's settings the menu system saves while it draws.
    struct SSavedRenderState {
        float scale2D = 0.0f;
        uint32_t constantColor = 0;
        int32_t alphaRef = 0, polyFlags = 0, blendFlag = 0;
        CVector origin{0.0f, 0.0f, 0.0f};
        CMatrix viewOrientation;
        CVector viewPosition{0.0f, 0.0f, 0.0f};
        float titleFontScale = 0.0f;
    } savedRenderState;
    int32_t screensRendered = 0;

private:
    char message[kMessageSize] = {};
};

extern CMenuController* gMenuController;
