// Snag volumes: invisible boxes placed over underwater obstacles. A lure that
// touches one while fishing may snag on it; fish and boats pass through.
#pragma once

#include "collision/geomutil.h"
#include "entity/actor.h"

class CSnagVol : public CActor {
public:
    CSnagVol() = default;
    ~CSnagVol() override;
    CEntityClassType* getClassType() const override { return &registryEntry; }
    static void* create() { return new CSnagVol; }
    static void initClass(CEntityClassTypeRegistry* registry);

    void onEnabled(bool enabled) override;
    void setPos(const CVector* pos, const CMatrix* orient) override;
    bool setup(String& error, CStrList& warnings) override;
    bool collideWithMe(CCollisionInfo& query) override;

    // The static box geom, made once and placed with the actor.
    bool initODE(String& error);
    void updateGeom(bool on);
    // How hard the snag holds: 5 to 10. Nothing depends on the value, but it
    // takes its draw from the shared generator.
    int GetStamina();

    CVector size{5.0f, 5.0f, 5.0f}; // feet; the box stands on the origin
    CGeomContainer* geomContainer = nullptr;
    CVector geomOffset{0.0f, 0.0f, 0.0f}; // of the geoms from the actor's origin

    static CEntityClassType registryEntry;
    static int fileVersion;

private:
    void placeGeoms();
};
