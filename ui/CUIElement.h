// The widget tree every menu is built from: the element base with its links,
// focus, drawing and input tests; the root container; windows that fade and
// take Cancel; list items, buttons and options; and the game's standard menu
// look (its textures, scroll sound, layout constants and windows).
#pragma once

#include "core/qestring.h"
#include "render/texture.h"
#include "sound/st_sound_handles.h"

#include <cstdint>

class CMenuActor;
class CStrList;
class CUIContainer;
class SControlInstance;

class CUIElement {
public:
    // An event slot: a word for the handler's use, and the handler.
    struct SEventSlot {
        uint32_t data;
        void (*handler)(CUIElement* element, void* data, int value);
    };
    static constexpr int kEventSlots = 9;
    // Below this scale nothing draws.
    static constexpr float kMinScale = 0.001f;

    explicit CUIElement(CUIElement* parent);
    virtual ~CUIElement();
    CUIElement(const CUIElement&) = delete;
    CUIElement& operator=(const CUIElement&) = delete;

    virtual void Render(float x, float y, float z, float scale) const = 0;
    virtual void ProcessControls() {}
    // The children's updates, in list order.
    virtual void Process(float dt);
    virtual void cache();
    // Runs the handler of slot event (0 to 8) when one is installed.
    virtual void onEvent(int event, void* data, int value);
    virtual bool isFocus() const { return focused; }
    virtual bool isEnable() const { return enabled; }
    virtual void enable() { enabled = true; }
    virtual void disable() { enabled = false; }
    virtual void onFocus() { focused = true; }
    virtual void onBlur() { focused = false; }

    // One quad with the texture selected in stage 0, (x, y) its bottom-left
    // corner; colours bottom-left, bottom-right, top-right, top-left, and
    // flag chooses primitive flags 0x80 over 0x40.
    void DrawQuadDirty(float x, float y, float z, float w, float h, float uLeft, float vTop, float uRight,
                       float vBottom, unsigned int c0, unsigned int c1, unsigned int c2, unsigned int c3,
                       bool flag) const;
    void DrawQuadUV(float x, float y, float z, float w, float h, float uLeft, float vTop, float uRight,
                    float vBottom, unsigned int colour, bool flag) const;
    void DrawQuad(float x, float y, float z, float w, float h, unsigned int colour, bool flag) const;
    // A text centred on (x, y), measured with menu font 1.
    void DrawText(float x, float y, float z, float scale, const char* text, unsigned int colour, int spacing,
                  int font) const;

    // The input tests: each consumes the press it reports. Keyboard and mouse
    // presses count once under the keyboard latch.
    static bool debounceOK(SControlInstance* controls);
    static bool debounceCancel(SControlInstance* controls);
    static bool debounceLeft(SControlInstance* controls);
    static bool debounceRight(SControlInstance* controls);
    static bool debounceUp(SControlInstance* controls);
    static bool debounceDown(SControlInstance* controls);
    static bool debounceLeftShoulder(SControlInstance* controls);
    static bool debounceRightShoulder(SControlInstance* controls);
    static bool pressedLeft(SControlInstance* controls);
    static bool pressedRight(SControlInstance* controls);
    static bool pressedUp(SControlInstance* controls);
    static bool pressedDown(SControlInstance* controls);
    static bool pressedCheat(SControlInstance* controls);
    static bool anyKeyboardButtonPressed();
    // Set when a keyboard or mouse press has been counted; cleared once every
    // key and the mouse button are up.
    static bool keyboardDebounced;

    bool drawChildrenInListOrder = false; // textured windows otherwise sort by depth
    float width = 0.0f, height = 0.0f;    // UI units
    float heightFactor = 1.0f;            // scales the height in stacking and highlights
    float depth = 0.0f;                   // added to the drawing depth, times the scale
    CUIContainer* root = nullptr;
    CMenuActor* owner = nullptr; // the menu actor that owns the tree, or null
    CUIElement* parent = nullptr;
    CUIElement* firstChild = nullptr;
    CUIElement* lastChild = nullptr;
    CUIElement* nextSibling = nullptr;
    CUIElement* prevSibling = nullptr;
    bool focused = false;
    bool enabled = true;
    SControlInstance* controls = nullptr; // only while ProcessControls runs
    SEventSlot events[kEventSlots] = {};
};

// The root of a tree: holds the focused element.
class CUIContainer : public CUIElement {
public:
    explicit CUIContainer(CMenuActor* owner);
    ~CUIContainer() override;

    // Blurs the old focused element and focuses e (null: none); nothing when
    // e already has the focus.
    void setfocus(CUIElement* e);
    void Render(float x, float y, float z, float scale) const override;
    void ProcessControls() override {}

    // Hands the controls to the focused element and then to each ancestor up
    // to this container, reading each parent after the call. When stillOpen
    // is given the walk stops as soon as a call has cleared it.
    void routeControls(SControlInstance* controls, const uint8_t* stillOpen = nullptr);

    CUIElement* focusedElement = nullptr;
};

// A text, not owned.
class CUILabel : public CUIElement {
public:
    explicit CUILabel(CUIElement* parent) : CUIElement(parent) {}
    void Render(float x, float y, float z, float scale) const override;

    const char* text = nullptr;
};

// --- windows -----------------------------------------------------------------------------

// Fades open and shut at 5 per second; takes Cancel only when fully open.
class CUIWindow : public CUIElement {
public:
    static constexpr float kFadeRate = 5.0f;

    explicit CUIWindow(CUIElement* parent);
    ~CUIWindow() override;

    void Process(float dt) override;
    void ProcessControls() override;
    // Stacks the children downwards from the top edge.
    void Render(float x, float y, float z, float scale) const override;
    virtual CUIElement* getActiveItem();
    virtual CUIElement* getItemByID(int id);
    virtual void onCancel() {}

    bool open = false; // the state the fade moves towards
    int32_t activeItemId = 0;
    float fade = 0.0f; // 0 closed, 1 fully open
};

// Draws a background texture and its children, the deepest first.
class CUITexturedWindow : public CUIWindow {
public:
    // The children sorted in place; beyond this many the sort list comes from
    // the heap.
    static constexpr int kSortListSize = 36;

    explicit CUITexturedWindow(CUIElement* parent);
    ~CUITexturedWindow() override;

    void Render(float x, float y, float z, float scale) const override;

    bool drawBackground = true;
    textureStruct background;
};

// --- list items, buttons and options -----------------------------------------------------

// A focusable row: moves the focus among its siblings with auto-repeat and
// comes towards the viewer while focused.
class CUIListItem : public CUIElement {
public:
    explicit CUIListItem(CUIElement* parent);
    ~CUIListItem() override;

    void Render(float x, float y, float z, float scale) const override;
    void ProcessControls() override;
    void Process(float dt) override;
    virtual void onDown();
    virtual void onUp();

    // The auto-repeat counters of every list item.
    static int32_t upRepeatCounter;
    static int32_t downRepeatCounter;

protected:
    bool hasRootFocus() const;
};

class CUIListButton : public CUIListItem {
public:
    static constexpr int kLabelSize = 1024;

    explicit CUIListButton(CUIElement* parent);
    ~CUIListButton() override;

    void Render(float x, float y, float z, float scale) const override;
    void ProcessControls() override;
    virtual void onPress() {}
    // Copies the label (cut to fit); with resize the button takes the text's
    // size in font 1 with spacing 4, doubled.
    void setText(const char* text, bool resize) const;

    HSound pressSound; // for the screens' use
    mutable char label[kLabelSize] = {};
};

class CUIListTexturedButton : public CUIListButton {
public:
    explicit CUIListTexturedButton(CUIElement* parent);
    ~CUIListTexturedButton() override;

    // The button quad, (x, y) being the window's top-left corner.
    void Render(float x, float y, float z, float scale) const override;
    virtual bool isGreyedOut() const { return false; }
    virtual unsigned int getButtonColor() const;
    virtual unsigned int getButtonTextColor() const;

    float xOffset = 0.0f, yOffset = 0.0f; // UI units inside the window, y downwards
    textureStruct buttonTexture;
};

// An option row that writes into a caller's changed flag.
class CUIOptionItem : public CUIListItem {
public:
    explicit CUIOptionItem(CUIElement* parent);
    ~CUIOptionItem() override;

    virtual void SetOptionData(bool* changedFlag) { changed = changedFlag; }

protected:
    // Raises the caller's flag; an option not yet given one raises none.
    void markChanged() const;

    bool* changed = nullptr;
};

// A value between two bounds, moved by twentieths of the range.
class CUISlider : public CUIOptionItem {
public:
    CUISlider(CUIElement* parent, int x, int y, int width, int height, float barOffset, const char* label);
    ~CUISlider() override;

    void Render(float x, float y, float z, float scale) const override;
    void ProcessControls() override;
    virtual void SetData(float min, float max, float value);
    virtual void Update(float fraction);
    virtual void SetValue(float value);
    virtual float GetValue();
    // The value's share of the range; 0 for an empty range.
    virtual float GetPercentValue();

    textureStruct knobTexture;
    textureStruct barTexture;
    float xOffset, yOffset;
    float barOffset;
    float minimum = 0.0f, maximum = 10.0f, value = 5.0f;
    FastString label;
};

class CUIOnOffOption : public CUIOptionItem {
public:
    CUIOnOffOption(CUIElement* parent, int x, int y, char* label);
    ~CUIOnOffOption() override;

    void Render(float x, float y, float z, float scale) const override;
    void ProcessControls() override;
    virtual void SetData(bool on) { value = on ? 1 : 0; }

    float xOffset, yOffset;
    FastString label;
    FastString onText;
    FastString offText;
    int32_t value = 1; // 1 on, 0 off
};

// --- the standard menu look --------------------------------------------------------------

namespace GenericTexturedUI {

extern textureStruct tex_lodge_bg_2;
extern textureStruct tex_lodge_bg_3;
extern textureStruct tex_lodge_bg_4;
extern textureStruct tex_lodge_bg_5;
extern textureStruct tex_lodge_bg_6;
extern textureStruct tex_title_bar;
extern textureStruct tex_lodge_blank;
extern textureStruct tex_lodge_blank_HL;
extern textureStruct tex_blank;
extern textureStruct tex_leftrightArrow;
extern textureStruct tex_orvantalogo;
extern textureStruct tex_scrollingArrow;
extern textureStruct tex_seperateLine;
extern textureStruct tex_textBlackBackground;
extern textureStruct texSliderBar;
extern textureStruct texSlider;
extern textureStruct tex_scroll_arrow;
// "menu_scroll", played whenever a widget moves the focus.
extern HSound m_menu_scroll_hsnd;

// The n-th button of a screen (from 0) sits at pixel (fxoffset,
// fy_most_top + n * fyoffset_unit).
constexpr int fxoffset = 102;
constexpr int fyoffset_unit = 60;
constexpr int fy_most_top = -22;

// The left and right arrows inside tex_leftrightArrow.
constexpr float tex_leftrightArrow_leftArrow_u1 = 0.0f;
constexpr float tex_leftrightArrow_leftArrow_u2 = 0.25f;
constexpr float tex_leftrightArrow_leftArrow_v1 = 0.0f;
constexpr float tex_leftrightArrow_leftArrow_v2 = 1.0f;
constexpr float tex_leftrightArrow_rightArrow_u1 = 0.734375f;
constexpr float tex_leftrightArrow_rightArrow_u2 = 0.984375f;
constexpr float tex_leftrightArrow_rightArrow_v1 = 0.0f;
constexpr float tex_leftrightArrow_rightArrow_v2 = 1.0f;

// Caches the menu font, the menu textures and the scroll sound; false at the
// first failure, whose reason (naming the file) goes into the caller's error.
// Warnings go into a copy, never back to the caller's list.
bool cache(String& error, const CStrList& warnings);

// A window of buttons under a title bar.
class Window : public CUITexturedWindow {
public:
    static constexpr int kTitleSize = 256;

    explicit Window(CUIElement* parent);
    ~Window() override;

    void Render(float x, float y, float z, float scale) const override;
    // Every count gives the same look: no background quad, tex_lodge_bg_2,
    // title offset -52.
    void SetNumButtons(int n);
    void SetTitle(const char* title);

    char title[kTitleSize] = {};
    int32_t titleOffset = 0; // pixels
    bool showTitleBar = true;
};

// A full background with a title.
class BlankWindow : public CUITexturedWindow {
public:
    static constexpr int kTitleSize = 256;

    explicit BlankWindow(CUIElement* parent);
    ~BlankWindow() override;

    void Render(float x, float y, float z, float scale) const override;
    void SetTitle(const char* title);

    char title[kTitleSize] = {};
};

// A blank window showing a wrapped text a page at a time, scrolled up and
// down with auto-repeat.
class TextWindow : public BlankWindow {
public:
    static constexpr int kTextSize = 40960;

    TextWindow(CUIElement* parent, int spacing);
    ~TextWindow() override;

    void Render(float x, float y, float z, float scale) const override;
    void ProcessControls() override;
    virtual void onDown();
    virtual void onUp();
    void SetText(const char* text);
    bool isLinesAfterCurrentPage() const;

    // The text window's own auto-repeat counters.
    static int32_t upRepeatCounter;
    static int32_t downRepeatCounter;

    char text[kTextSize] = {}; // as wrapped
    int32_t linesPerPage = 0;
    int32_t scrollPosition = 0; // the first line shown
    int32_t lineCount = 0;
    int32_t spacing;
};

// The game's textured menu button, centred across its window.
class Button : public CUIListTexturedButton {
public:
    Button(CUIElement* parent, int x, int y, const char* label);
    ~Button() override;

    void Render(float x, float y, float z, float scale) const override;

    textureStruct highlightTexture;
    float labelScale = 1.0f;
    bool logo = false; // "Orvanta" in the label is drawn as the logo
};

} // namespace GenericTexturedUI
