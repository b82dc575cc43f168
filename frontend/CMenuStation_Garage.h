// The boat garage: the catalogue's boats on a strip of panels, one centred at
// a time; OK makes an owned boat the boat in use, cancel leaves the level. The
// boat shop is its twin for buying, and shares the boat strip's pieces here.
#pragma once

#include "frontend/CMenuActor.h"
#include "render/texture.h"
#include "sound/st_sound_handles.h"
#include "ui/CUIElement.h"

#include <cstdint>
#include <initializer_list>

class CItemBoat;
class CMenuStation_Garage;

// What the garage and the boat shop share: the boats of the "Garage" system's
// "Boats" inventory, their pictures and the strip's scrolling.
namespace BoatStrip {

// One picture per catalogue boat; a boat beyond these draws none.
constexpr int kPictureCount = 9;
// The most panels a strip holds.
constexpr int kMaxPanels = 16;
// Indices per second the strip scrolls.
constexpr float kScrollRate = 3.0f;

// "ui\boat1.tga" to "ui\boat9.tga", for item indices 0 to 8.
extern const char* const kPictureNames[kPictureCount];

// Names every picture and caches it; a missing picture is fatal.
void cachePictures(textureStruct (&pictures)[kPictureCount]);
// The picture of a boat, or null past the nine.
const textureStruct* pictureOf(const textureStruct (&pictures)[kPictureCount], int itemIndex);

// The "Garage" / "Boats" inventory, as system and inventory indices; false
// without the inventory manager or the inventory.
bool findBoats(int& system, int& inventory);
// The boat item of a strip index, or null.
CItemBoat* boatAt(int itemIndex);
// The quantity held now of a boat; 0 when there is none.
int quantityOf(int itemIndex);
// Whether a quantity means the boat is owned: above 0, or -1 (unlimited).
inline bool isOwned(int quantity) {
    return quantity > 0 || quantity == -1;
}

// The boats as the strip's setup reads them. The profile's current boat is
// made the inventory's active boat; -1 when there is none.
struct Listing {
    int32_t count = 0;
    int32_t currentBoat = -1;
    const char* names[kMaxPanels] = {};
    bool owned[kMaxPanels] = {};
};
// Reads the boats; a current boat at or past the count, or one not owned,
// stops the program.
Listing readBoats();

// Gives the strip's window a panel per boat, in item order, and stands it at
// the boat in use (at the first panel without one).
template <typename Panel, typename Window>
void fillStrip(Window* window) {
    const Listing boats = readBoats();
    for (int i = 0; i < boats.count; ++i)
        window->boats[i] = new Panel(window, i, boats.names[i], boats.owned[i]);
    window->boatCount = boats.count;
    const int32_t current = boats.currentBoat > 0 ? boats.currentBoat : 0;
    window->currentIndex = current;
    window->scrollPosition = static_cast<float>(current);
}

// Moves the scroll position toward the index at the strip's rate, landing on
// it exactly.
float scrollToward(float position, int32_t index, float dt);

// The step of a left (-1) or right (+1) press from where the strip stands;
// -1 when it would leave the strip.
int32_t stepFrom(float position, int direction, int32_t count);

// A centre-slot message, its duration worked out from its length.
void showMessage(const char* text);

// A strip's window: its panels, the index it stands at and the scroll
// position that follows the index.
template <typename Panel>
class StripWindow : public CUITexturedWindow {
public:
    explicit StripWindow(CUIElement* parent) : CUITexturedWindow(parent) {}

    // The window's own processing, then the strip scrolled toward the index.
    void Process(float dt) override {
        CUIWindow::Process(dt);
        scrollPosition = scrollToward(scrollPosition, currentIndex, dt);
    }

    float scrollPosition = 0.0f;
    int32_t currentIndex = 0;
    Panel* boats[kMaxPanels] = {};
    int32_t boatCount = 0;
};

// The strip's steering, first in its window's controls: while the strip
// scrolls a press of OK is taken and nothing else is read (false); at rest
// left and right step the window's index by a panel, calling `onStep` after
// each step taken, and the window reads on (true).
template <typename Window, typename OnStep>
bool steer(Window& window, OnStep onStep) {
    if (window.scrollPosition != static_cast<float>(window.currentIndex)) {
        CUIElement::debounceOK(window.controls);
        return false;
    }
    for (const int direction : {-1, +1}) {
        const bool pressed = direction < 0 ? CUIElement::debounceLeft(window.controls)
                                           : CUIElement::debounceRight(window.controls);
        if (!pressed) continue;
        const int32_t k = stepFrom(window.scrollPosition, direction, window.boatCount);
        if (k >= 0) {
            window.currentIndex = k;
            onStep();
        }
    }
    return true;
}

} // namespace BoatStrip

namespace GarageUI {

class MainWindow;

// One boat's panel: its picture in the frame, its name, figures, state and
// description.
class BoatSelection : public CUIElement {
public:
    BoatSelection(MainWindow* window, int32_t itemIndex, const char* name, bool owned);
    ~BoatSelection() override;

    void Render(float x, float y, float z, float scale) const override;

    textureStruct frame;
    int32_t itemIndex;
    const char* name; // the catalogue's
    bool owned;       // as the panel was made
    const float* scrollPosition;
    MainWindow* window;
};

class MainWindow : public BoatStrip::StripWindow<BoatSelection> {
public:
    MainWindow(CUIElement* parent, CMenuStation_Garage* station);
    ~MainWindow() override;

    void Render(float x, float y, float z, float scale) const override;
    void ProcessControls() override;
    // The purchase and scroll cues.
    void cache() override;
    // Back to the store level when the store sent the player here, else to
    // the main menu's own station.
    void onCancel() override;

    CMenuStation_Garage* station; // the station whose window tree holds this window, and so outlives it
    HSound purchaseSound;
    HSound scrollSound;
};

} // namespace GarageUI

class CMenuStation_Garage : public CMenuActor {
public:
    CMenuStation_Garage() = default;
    ~CMenuStation_Garage() override;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CMenuStation_Garage; }
    static void initClass(CEntityClassTypeRegistry* registry);

    bool setup(String& error, CStrList& warnings) override;
    // The window under the root container with a panel per boat, standing at
    // the boat in use (at the first panel without one).
    void buildWindow();
    bool needToBeRepositioned() override { return false; }
    bool ButtonPressSoundEnabled() override { return false; }
    bool SrollingVSoundEnabled() override { return false; }
    bool SrollingHSoundEnabled() override { return false; }

    static CEntityClassType registryEntry;
    static int fileVersion;

    GarageUI::MainWindow* window = nullptr;
    textureStruct pictures[BoatStrip::kPictureCount];
};

// Set when the garage is entered from the store lodge: leaving it returns
// there rather than to the main menu.
extern bool g_orvanta_garage_return_to_lodge;
