// The navigation mesh and the obstacle avoidance of the AI.

#include "world/navmesh.h"

namespace {
CNavMesh theNavMesh;
CObstacleAvoidance theObstacleAvoidance;
} // namespace

CNavMesh* gNavMesh = &theNavMesh;
CObstacleAvoidance* gObstacleAvoidance = &theObstacleAvoidance;
