// The class type "CVehicle".

#include "angler/vehicle.h"

#include "entity/veska.h"

int CVehicle::fileVersion = 1;
CEntityClassType CVehicle::registryEntry("CVehicle", nullptr, &CVehicle::fileVersion, 1,
                                         &CActor::registryEntry, sizeof(CVehicle));

void CVehicle::initClass(CEntityClassTypeRegistry* registry) {
    CEntityClassType& t = registryEntry;
    t.registerWithParent(registry);
    using P = CEntityProperty;
    // The network warp is inactive; the row is kept for the class's table.
    t.add(P::eDataTypeRPC, "None", "CVehicle_CRPC_warpTo", ENTITY_MEMBER_OFFSET(CVehicle, vehicleWarpToRPC),
          true, CRPC_warpTo::kPayloadSize);
}
