// How far each room of the world is from the heroes, for the game base's
// choice of the actors to simulate.
#pragma once

class CPortalSet;
class CVector;

// Every room far away again (1e30).
void resetRoomSimulationDistances(CPortalSet& set);
// Lowers each room's distance to that from the position to the room's bounds
// (0 inside).
void updateRoomSimulationDistances(CPortalSet& set, const CVector& position);
// A room a view saw: its distance becomes 0 (nothing for no room).
void markRoomSeen(CPortalSet& set, int room);
// The room's distance; 1e30 for no room.
float roomSimulationDistance(const CPortalSet& set, int room);
