// The box actor's golden run: crates, a ball and a drum dropped onto the test
// lake's floor and a buoyant crate kept upright on its water, each actor
// processed and the physics stepped for a fixed number of frames; the bodies'
// state is hashed and compared with the recorded value.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "actors/boxactor.h"
#include "collision/geomutil.h"
#include "core/strlist.h"
#include "physics/physics.h"
#include "physics/velocity.h"
#include "tests/support/golden_hash.h"
#include "tests/support/prop_rig.h"

namespace actors_boxactor_golden_test {
namespace {

constexpr const char* kCrate = "golden_crate.smf";
constexpr int kFrames = 150;
constexpr uint64_t kRecorded = 5751894860534898715ull;

uint64_t hashBodies(const std::vector<CBoxActor*>& boxes) {
    uint64_t h = testsupport::kFnvOffsetBasis;
    for (const CBoxActor* a : boxes) {
        const dxBody* b = a->body;
        h = testsupport::fnv1a(h, b->position, 3 * sizeof(float));
        h = testsupport::fnv1a(h, b->quaternion, 4 * sizeof(float));
        h = testsupport::fnv1a(h, b->linearVel, 3 * sizeof(float));
        h = testsupport::fnv1a(h, b->angularVel, 3 * sizeof(float));
        h = testsupport::fnv1a(h, &b->flags, sizeof(b->flags));
    }
    return h;
}

TEST(BoxActorGolden, DroppedAndFloatingBoxesHashToTheRecordedState) {
    testsupport::registerPropClasses();
    ASSERT_TRUE(testsupport::cacheBoxModel(kCrate, {-1, -1, -1}, {1, 1, 1}, true));
    std::optional<testsupport::CPropLake> lake;
    lake.emplace();
    ASSERT_TRUE(lake->loaded()) << lake->error();
    struct Drop {
        CVector at;
        CEulerAngles orient;
        int geomType;
        bool floats;
    } drops[] = {
        {{0, 4, 50}, {0.0f, 0.0f, 0.0f}, eGeomTypeBox, false},
        {{0.5f, 7, 50}, {0.3f, 0.2f, 0.1f}, eGeomTypeBox, false},
        {{4, 6, 50}, {0.0f, 0.0f, 0.0f}, eGeomTypeSphere, false},
        {{-4, 6, 50}, {0.0f, 0.0f, 1.2f}, eGeomTypeCylinder, false},
        {{10, 1, 40}, {0.0f, 0.0f, 0.4f}, eGeomTypeBox, true},
    };
    std::vector<CBoxActor*> boxes;
    DynamicString error;
    CStrList warnings;
    for (const Drop& d : drops) {
        CBoxActor* b = new CBoxActor;
        boxes.push_back(b);
        std::strcpy(b->name, "Crate");
        b->modelInstance.setModelName(kCrate);
        b->geomType = d.geomType;
        b->buoyData.enabled = d.floats ? 1 : 0;
        b->buoyData.side = d.floats ? 1 : 0;
        b->setPosEulerAngles(&d.at, &d.orient);
        ASSERT_TRUE(b->setup(error, warnings)) << error.c_str();
        b->startProcessing();
    }
    for (int frame = 0; frame < kFrames; ++frame) {
        for (CBoxActor* b : boxes) b->process(1.0f / 30.0f);
        testsupport::CPropLake::step();
    }
    // The run went somewhere: the dropped crate fell, the floating one floats.
    EXPECT_LT(boxes[0]->pos.get().y, 4.0f);
    EXPECT_NEAR(boxes[4]->getPhysicalCenter().y, 0.0f, 1.5f);
    const uint64_t h = hashBodies(boxes);
    EXPECT_EQ(h, kRecorded) << "recorded " << h;
    for (CBoxActor* b : boxes) delete b;
    lake.reset();
}

} // namespace
} // namespace actors_boxactor_golden_test
