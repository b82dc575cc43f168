// Room simulation distances, kept beside the room table.

#include "world/portal_sim.h"

#include <cmath>

#include "world/portal.h"

namespace {

constexpr float kFar = 1e30f;
// One distance per room, grown with the room table.
Array<float> theDistances;

} // namespace

void resetRoomSimulationDistances(CPortalSet& set) {
    theDistances.n(set.rooms.count);
    for (int i = 0; i < theDistances.count; ++i) theDistances[i] = kFar;
}

void updateRoomSimulationDistances(CPortalSet& set, const CVector& p) {
    if (theDistances.count != set.rooms.count) resetRoomSimulationDistances(set);
    for (int i = 0; i < set.rooms.count; ++i) {
        const CBoundingBox3D& b = set.rooms[i].bounds;
        const float dx = std::fmax(std::fmax(b.min.x - p.x, p.x - b.max.x), 0.0f);
        const float dy = std::fmax(std::fmax(b.min.y - p.y, p.y - b.max.y), 0.0f);
        const float dz = std::fmax(std::fmax(b.min.z - p.z, p.z - b.max.z), 0.0f);
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (d < theDistances[i]) theDistances[i] = d;
    }
}

void markRoomSeen(CPortalSet& set, int room) {
    if (theDistances.count != set.rooms.count) resetRoomSimulationDistances(set);
    if (room >= 0 && room < theDistances.count) theDistances[room] = 0.0f;
}

float roomSimulationDistance(const CPortalSet& set, int room) {
    if (room < 0 || room >= set.rooms.count || room >= theDistances.count) return kFar;
    return theDistances[room];
}
