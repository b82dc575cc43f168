// The boat shop: the catalogue's boats on a strip of panels under the title
// "Boats"; OK buys the centred boat for its price and makes it the boat in
// use, cancel rides back along the station's back path.
#pragma once

#include "frontend/CMenuActor.h"
#include "frontend/CMenuStation_Garage.h"
#include "render/texture.h"
#include "ui/CUIElement.h"

#include <cstdint>

class CMenuStation_BoatMotors;

namespace BoatMotorsUI {

// A picture placed from the point it is drawn at, X to the right and Y
// downwards, sized by the element's width and height.
class CUIImage : public CUIElement {
public:
    // Position and size in pixels (1/64 units).
    CUIImage(CUIElement* parent, const textureStruct& texture, int x, int y, int w, int h);
    ~CUIImage() override;

    void Render(float x, float y, float z, float scale) const override;

    float x, y;
    textureStruct texture;
};

class MainWindow;

// One boat's panel: a tinted quad, the name with its price or "Already
// bought", and the boat's picture over it.
class BoatSelection : public CUIElement {
public:
    BoatSelection(MainWindow* window, int32_t itemIndex, const char* name, bool owned);
    ~BoatSelection() override;

    void Render(float x, float y, float z, float scale) const override;

    const float* scrollPosition;
    int32_t itemIndex;
    const char* name; // the catalogue's
    bool owned;       // as the panel was made
    MainWindow* window;
};

class MainWindow : public BoatStrip::StripWindow<BoatSelection> {
public:
    MainWindow(CUIElement* parent, CMenuStation_BoatMotors* station);
    ~MainWindow() override;

    void Render(float x, float y, float z, float scale) const override;
    void ProcessControls() override;
    // Rides the back path.
    void onCancel() override;

    CMenuStation_BoatMotors* station; // the station whose window tree holds this window, and so outlives it
    CUIImage* images[4] = {};         // the three highlights and the selection arm
};

} // namespace BoatMotorsUI

class CMenuStation_BoatMotors : public CMenuActor {
public:
    CMenuStation_BoatMotors() = default;
    ~CMenuStation_BoatMotors() override;

    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CMenuStation_BoatMotors; }
    static void initClass(CEntityClassTypeRegistry* registry);

    bool setup(String& error, CStrList& warnings) override;
    // The window under the root container with a panel per boat, standing at
    // the boat in use (at the first panel without one).
    void buildWindow();
    Array<menupath_t> listAllPaths() const override;
    bool needToBeRepositioned() override { return false; }

    static CEntityClassType registryEntry;
    static int fileVersion;

    CEntityHandle<CActor> hPath_back;
    CMenuCameraPath* backPath =
        nullptr; // a level actor like this one: only the level's unload deletes either
    BoatMotorsUI::MainWindow* window = nullptr;
    textureStruct pictures[BoatStrip::kPictureCount];
};
