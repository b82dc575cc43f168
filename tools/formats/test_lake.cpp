// The tackle tests' lake, through the set and water writers.

#include "tools/formats/test_lake.h"

#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "fish/wiiwater.h"
#include "tools/formats/set_writers.h"
#include "tools/formats/water_writers.h"
#include "world/portal.h"

namespace testsupport {

namespace {

using S = TestLakeShape;

// Cells of this size keep every triangle small next to the lake.
constexpr float kCell = 20.0f;

// The ground from (x0, z0) to (x1, z1) in kCell squares, its height linear in
// z from y0 to y1, wound so that it faces up.
void addGround(SetRoom& room, float x0, float x1, float z0, float z1, float y0, float y1) {
    auto height = [&](float z) { return y0 + (y1 - y0) * (z - z0) / (z1 - z0); };
    for (float xa = x0; xa < x1; xa += kCell) {
        const float xb = xa + kCell < x1 ? xa + kCell : x1;
        for (float za = z0; za < z1; za += kCell) {
            const float zb = za + kCell < z1 ? za + kCell : z1;
            const float ya = height(za), yb = height(zb);
            room.triangles.push_back({{{xa, ya, za}, {xa, yb, zb}, {xb, yb, zb}}});
            room.triangles.push_back({{{xa, ya, za}, {xb, yb, zb}, {xb, ya, za}}});
        }
    }
}

std::string lakeSetFile() {
    SetRoom room;
    room.name = "lake";
    room.outdoor = true;
    room.collisionParts.push_back({});
    addGround(room, -S::kHalfWidth, S::kHalfWidth, S::kShoreStart, S::kBankStart, S::kShoreHeight,
              S::kShoreHeight);
    addGround(room, -S::kHalfWidth, S::kHalfWidth, S::kBankStart, S::kBankEnd, S::kShoreHeight,
              S::kFloorHeight);
    addGround(room, -S::kHalfWidth, S::kHalfWidth, S::kBankEnd, S::kLakeEnd, S::kFloorHeight,
              S::kFloorHeight);
    // The post's four sides, each wound to face out.
    const float h = 0.5f * S::kPostSize, x = S::kPostX, z = S::kPostZ, y = S::kFloorHeight;
    const float height = S::kPostTop - S::kFloorHeight;
    addWall(room, {x + h, y, z - h}, {x - h, y, z - h}, height);
    addWall(room, {x + h, y, z + h}, {x + h, y, z - h}, height);
    addWall(room, {x - h, y, z + h}, {x + h, y, z + h}, height);
    addWall(room, {x - h, y, z - h}, {x - h, y, z + h}, height);
    // Tall enough to hold a cast's whole flight.
    room.box = {{-S::kHalfWidth, S::kFloorHeight - 1, S::kShoreStart}, {S::kHalfWidth, 200, S::kLakeEnd}};
    room.boxFromTriangles = false;

    SetDesc desc;
    desc.waterEnabled = 1;
    desc.waterHeight = S::kWaterHeight;
    desc.rooms.push_back(room);
    return buildSetFile(desc);
}

} // namespace

float TestLakeShape::groundHeight(float, float z) {
    if (z <= kBankStart) return kShoreHeight;
    if (z >= kBankEnd) return kFloorHeight;
    return kShoreHeight + (kFloorHeight - kShoreHeight) * (z - kBankStart) / (kBankEnd - kBankStart);
}

bool loadSetWithStillWater(const std::string& set, const char* waterName, float height, std::string& why,
                           const char* fallback) {
    CInStreamMemory setIn(set.data(), static_cast<int>(set.size()));
    DynamicString error;
    bool fatal = false;
    bool ok = gPortalSet->loadBstFromStream(setIn, error, fatal) && gPortalSet->finishedLoading(error);
    if (ok) {
        // One still frame: the surface lies exactly at the set's water height.
        const std::string water =
            buildWaterFile(makeWater(1, 4, 0.1f, [](int, int, int) { return int8_t{0}; }));
        CInStreamMemory waterIn(water.data(), static_cast<int>(water.size()));
        ok = gWater->loadBinary(waterIn, error, waterName);
        gWater->setHeight(height);
    }
    if (!ok) why = error.c_str() && error.c_str()[0] ? error.c_str() : fallback;
    return ok;
}

CTestLake::CTestLake() {
    ok = loadSetWithStillWater(lakeSetFile(), "testlake.wdf", S::kWaterHeight, why,
                               "the test lake did not load");
}

CTestLake::~CTestLake() {
    gPortalSet->unload();
}

} // namespace testsupport
