// The fixture of the geom container tests: a physics world, a container, a
// body the tests may make, and models with named collision parts cached by name.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "collision/geomutil.h"
#include "core/qestream_memory.h"
#include "core/qestring.h"
#include "core/scratch.h"
#include "physics/physics.h"
#include "physics/velocity.h"
#include "render/model.h"
#include "tools/formats/boat_writers.h"
#include "tools/formats/model_writers.h"

class GeomWorld : public testing::Test {
protected:
    void SetUp() override {
        if (!gScratchMemory) initScratchMemory();
        gPhysics->init();
    }
    void TearDown() override {
        container.freeMemory();
        if (body) BodyDestroy(body);
        gPhysics->kill();
    }
    // A model of one drawn box and the given named collision parts, cached by name.
    static const CModel*
    cacheModel(const char* name,
               const std::vector<std::pair<std::string, testsupport::CollisionMeshDesc>>& parts) {
        const float lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1};
        testsupport::SmbModel model = testsupport::boxPropModel("body", lo, hi, false);
        model.collisionParts = parts;
        const std::string bytes = testsupport::buildSmb(model);
        CInStreamMemory in(bytes.data(), static_cast<int>(bytes.size()));
        DynamicString error;
        CModelCache::init();
        if (!CModelCache::loadPackageChunk(name, in, false, error)) return nullptr;
        return CModelCache::findByName(name);
    }
    bool setupFrom(const CModel* model, EGeomType type, float mass = 4.0f) {
        CBoundingBox3D b;
        b.min = CVector(-1, -1, -1);
        b.max = CVector(1, 1, 1);
        return container.setup(model, body, mass, type, b, 4, 0x50D6, &centre, err);
    }
    CGeomContainer container;
    dxBody* body = nullptr;
    char err[kGeomErrorSize] = {};
    CVector centre{9, 9, 9};
};
