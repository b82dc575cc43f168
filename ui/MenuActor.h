// A label or picture of a 3-D menu placed in a level: five placements, one
// chosen by the state, all of which follow a parent actor; its text or image
// sizes its bounding box, and it never draws.
#pragma once

#include <cstdint>

#include "core/dirmat.h"
#include "core/qestring.h"
#include "core/xform.h"
#include "entity/actor.h"
#include "render/texture.h"

class CBitFont;
class CEntityClassTypeRegistry;

class MenuActor : public CActor {
public:
    static constexpr int kStates = 5;
    static constexpr int kTextSize = 256;

    MenuActor();
    ~MenuActor() override;
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* CreateFunc() { return new MenuActor; }
    static void initClass(CEntityClassTypeRegistry* registry);
    static void initProperties();

    void setPos(const CVector* position, const CMatrix* matrix) override;
    bool setup(String& error, CStrList& warnings) override;
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;
    void basicDisplayListCallback(SDisplayListCallbackInfo* info, void* userData) override {}
    void attachActor(CActor* child) override;
    void attachParentMovedNotify(const CXForm& parentLocalToWorld) override;

    // Wraps each placement's angles beyond pi into -pi..pi and rebuilds its
    // matrix.
    void computeStateDir();
    // The local box of the image or the text.
    void ComputeBoundingBox();

    static CEntityClassType registryEntry;
    static int fileVersion;

    int32_t state = 0; // the placement that applies, 0 to 4
    struct SPlacement {
        bool copy = false; // set: store where the actor stands as this placement
        CVector position{0.0f, 0.0f, 0.0f};
        CEulerAngles orientation{0.0f, 0.0f, 0.0f};
    } placements[kStates];
    CEntityHandle<CActor> parentActor;
    bool parented = false;
    char text[kTextSize] = "Text Here";
    int32_t textHAlign = 2;
    float textScale = 1.0f;
    bool imageEnabled = false; // the image replaces the text
    textureStruct imageTexture;
    DynamicString imageMaterialName;
    float imageWidth = 10.0f, imageHeight = 10.0f;
    int32_t imageHAlign = 2, imageVAlign = 2;
    bool tilingEnabled = false;
    float offsetU = 0.0f, offsetV = 0.0f;
    float repeatU = 1.0f, repeatV = 1.0f;
    bool twoSided = true;
    CBitFont* font; // measures the text
    CMatrix placementMatrix[kStates];
    CXForm placementToParent[kStates]; // while parented
    bool setUp = false;

private:
    // Placement k's transform relative to the actor it hangs on.
    void computePlacementToParent(int k, const CActor& parent);
};
