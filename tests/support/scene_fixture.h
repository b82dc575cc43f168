// A scene for views: a world of rooms in a row with chosen outdoor flags and
// an outdoor light, loaded as the current set, and display-list nodes of
// chosen flags, boxes and sort biases.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/dirmat.h"

class CDisplayList;
class CDisplayListNode;
struct SDisplayListCallbackInfo;

namespace testsupport {

struct SceneWorld {
    // Room i spans x from i * roomSize to (i + 1) * roomSize, z from 0 to
    // roomSize and y from 0 to roomHeight; its flag says whether it is an
    // outdoor room. Neighbours see each other (each lists the others in its
    // PVS).
    std::vector<bool> outdoor{true};
    float roomSize = 40.0f;
    float roomHeight = 20.0f;
    // The moon's colour (black: no outdoor light) and its direction.
    std::array<int32_t, 3> moonColor{200, 200, 180};
    CVector moonDir{0, -1, 0};
};

// Builds the set file with the world writers and makes it the current set;
// false with the reason when it does not load.
bool loadSceneWorld(const SceneWorld& world, std::string& error);
// Unloads the current set.
void unloadSceneWorld();

// Queues a node whose box is centred on centre with the half size, with the
// flags and sort bias, drawn by the callback (none for null).
CDisplayListNode* addSceneNode(CDisplayList& list, const CVector& centre, const CVector& halfSize, int flags,
                               float sortBias = 0.0f, void (*callback)(SDisplayListCallbackInfo*) = nullptr);

} // namespace testsupport
