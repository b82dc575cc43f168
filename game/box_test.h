// The physics test stack: many small rigid bodies dropped into a volume above
// the actor, tumbling under the physics world, drawn from one display-list
// node; a script command slowly turns the world's gravity.
#pragma once

#include <cstdint>

#include "core/qestring.h"
#include "entity/actor.h"
#include "render/model.h"
#include "sound/st_sound_handles.h"

class CEntityClassTypeRegistry;
class CGeomContainer;
struct dxBody;

// The gravity turn every stack shares: 0 off, 2 just asked for, 1 running;
// the turn's plane (0: x-y, 1: z-y) and its angle in radians.
extern int gravityHack;
extern int gravityDir;
extern float gGravityAngle;

extern const char* const kGravityShiftSoundName1;
extern const char* const kGravityShiftSoundName2;

class CBoxTest : public CActor {
public:
    enum EKind : int32_t { eKindBox = 0, eKindSphere, eKindCapsule, eKindCylinder, eKindRectangle };

    // One body, its geoms and where its centre of mass lies in its model.
    class CBox {
    public:
        CBox() = default;
        // Destroys the body and geoms; with the physics world still there,
        // gravity goes back to straight down.
        ~CBox();
        CBox(const CBox&) = delete;
        CBox& operator=(const CBox&) = delete;
        void swap(CBox& other);

        int32_t kind = eKindBox;
        dxBody* body = nullptr;          // owned
        CGeomContainer* geoms = nullptr; // owned
        CVector comOffset{0.0f, 0.0f, 0.0f};
    };

    // The drawing block: the actor and the count as 32-bit words, then per
    // record its transform, then per record its mesh, then per record its
    // material (32-bit words).
    static constexpr int kUserDataHeaderSize = 8;
    static constexpr int kUserDataRecordSize = 72;
    static constexpr float kPushRadiusWeak = 1.0f, kPushWeak = 5.0f;
    static constexpr float kPushRadiusStrong = 4.0f, kPushStrong = 20.0f;
    static constexpr float kGravityTurnRate = 0.07f; // radians per second
    static constexpr float kGravity = 32.0f;

    CBoxTest();
    ~CBoxTest() override;
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CBoxTest; }
    static void initClass(CEntityClassTypeRegistry* registry);
    static CEntityClassType registryEntry;
    static int fileVersion;

    bool setup(String& error, CStrList& warnings) override;
    // Builds the records; false with the reason in error.
    bool setupStuff(String& error);
    void computeBoundingBox();
    void process(float dt) override;
    void onEnabled(bool enabled) override;
    CDisplayListNode* addToDisplayList(CDisplayList& list) override;
    static void displayListCallback(SDisplayListCallbackInfo* info);
    void prepareRender(bool on) override { modelInstance.prepareRender(on); }
    bool collideWithMe(CCollisionInfo& query) override;
    bool getHurt(SDamageInfo& damage) override;

    int getCount() const { return count; }
    const CBox& getBox(int i) const { return boxes[i]; }
    // The model a record of that kind draws with.
    CModelInstance& modelForKind(int kind);

    // Properties.
    CModelInstance modelInstance;
    bool useMultipleTypes = false;
    CModelInstance sphereModelInstance;
    CModelInstance capsuleModelInstance;
    CModelInstance cylinderModelInstance;
    CModelInstance rectangleModelInstance;
    int32_t boxCount = 500;
    CVector size{20.0f, 100.0f, 20.0f};
    bool castShadows = true;

    HSound gravitySounds[2];

private:
    void freeBoxes();
    void enableBodiesAndGeoms(bool enabled);

    CBox* boxes = nullptr; // count records, owned
    int count = 0;
};
