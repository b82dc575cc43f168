// Drifters: floating logs and the like. Given a path, two motor joints drive
// one slowly back and forth along it until another actor hits it; without a
// path it drifts freely under the buoy's floating forces from the start.
#pragma once

#include "actors/campath.h"
#include "angler/buoy.h"
#include "entity/entity_ref.h"

struct dxJoint;

class CDrifter : public CBuoy {
public:
    // The motors' force limit.
    static constexpr float kMotorForce = 10000.0f;
    // Drag against the drifter's motion, per foot per second.
    static constexpr float kDrifterDrag = 0.3f;
    // How far pitch and bank relax toward level each frame (radians).
    static constexpr float kLevelling = 0.05f;

    CDrifter();
    ~CDrifter() override;
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CDrifter; }
    static void initClass(CEntityClassTypeRegistry* registry);

    bool readPropertyText(const char* tag, CInStream& value, String& error) override;
    bool setup(String& error, CStrList& warnings) override;
    void process(float dt) override;
    void impactNotify(const SImpactInfo& impact) override;

    // Free: both motors let go of the body; otherwise they hold it to the world.
    void setFreeDrifting(bool free);
    // Drives (mode 0) or places (any other mode) the drifter at the path's
    // key for the path time s.
    void positionDrifter(int mode);
    // A path whose keys can be evaluated; a path without keys counts as none.
    bool hasPath() const { return path && path->getKeyCount() > 0; }

    static CEntityClassType registryEntry;
    static int fileVersion;

    // Properties.
    CEntityHandle<CActor> hPathActor;
    float m_fMovementRate = 1.0f; // path seconds per second

    // Run-time fields.
    TEntityRef<CCameraPathActor> path; // resolved from hPathActor; null once the path is deleted
    float s = 0.0f;                    // path time
    float direction = 1.0f;            // +1 toward the path's end, -1 back
    CVector lastTarget{0.0f, 0.0f, 0.0f};
    CVector bodyOffset{0.0f, 0.0f, 0.0f};
    dxJoint* linearMotor = nullptr;
    dxJoint* angularMotor = nullptr;
    bool freeDrifting = true;

private:
    void resolvePath();
    void setupODE();
    void destroyMotors();
};
