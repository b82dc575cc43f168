// Fuzz harness body and seeds of the stored geom description.

#include "fuzz/harnesses/geominfo_fuzz.h"

#include "collision/geomutil.h"
#include "core/qestream_memory.h"
#include "fuzz/harnesses/fuzz_seeds.h"
#include "physics/mass.h"
#include "physics/physics.h"
#include "tools/formats/geominfo_writer.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace testsupport {

int runGeomInfoFuzzHarness(const uint8_t* data, size_t size) {
    const bool started = gPhysics->world != nullptr;
    if (!started) gPhysics->init();
    CInStreamMemory in(data, static_cast<int>(size));
    SGeomInfo info;
    info.kind = 99; // loadBinary must put the defaults back whatever it finds
    const bool ok = info.loadBinary(in);
    int status = 0;
    if (ok != (size >= SGeomInfo::kBinarySize)) status = 1;
    if (!ok && info.kind != eGeomTypeNone) status = 2;
    if (info.vertices || info.indices || info.vertexCount || info.triCount) status = 3; // never from a file
    if (ok && status == 0) {
        char err[kGeomErrorSize + 1];
        std::memset(err, 0, sizeof err);
        dxGeom* g = info.createGeom(gPhysics->space, 4, 0x50D6, err);
        if (err[kGeomErrorSize] != 0) status = 4; // the message stayed inside its buffer
        if (!g && err[0] == 0) status = 5;        // a failure always says why
        if (g) {
            info.createTransform(g);
            Mass m;
            info.getMass(&m, 1.0f);
            if (!(m.mass > 0.0f)) status = 6; // a made geom has a size, so a mass
            GeomDestroy(g);
        }
    }
    if (!started) gPhysics->kill();
    return status;
}

std::vector<std::string> geomInfoSeedCorpus() {
    std::vector<std::string> files;
    GeomInfoRecord r;
    for (int kind : {1, 2, 3, 4, 6, 0, 17}) {
        r.kind = kind;
        r.size[0] = 1.0f, r.size[1] = 2.0f, r.size[2] = 3.0f;
        r.centre[1] = 0.5f;
        r.groundType = 7;
        r.material = kind == 2 ? 2 : 4;
        files.push_back(buildGeomInfoRecord(r));
    }
    // Turned a quarter about y.
    GeomInfoRecord turned;
    const float quarter[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
    std::memcpy(turned.rotation, quarter, sizeof quarter);
    files.push_back(buildGeomInfoRecord(turned));
    // Sizes at and beyond the limits, and numbers that are not numbers.
    const float sizes[] = {0.1f,
                           0.09f,
                           99999.9f,
                           100000.0f,
                           -1.0f,
                           std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity()};
    for (float s : sizes) {
        GeomInfoRecord b;
        b.size[2] = s;
        files.push_back(buildGeomInfoRecord(b));
    }
    GeomInfoRecord capsule; // too short for its straight part
    capsule.kind = 3;
    capsule.size[2] = 1.05f;
    files.push_back(buildGeomInfoRecord(capsule));
    GeomInfoRecord wild;
    wild.rotation[4] = std::numeric_limits<float>::quiet_NaN();
    wild.centre[0] = std::numeric_limits<float>::infinity();
    wild.material = -5;
    files.push_back(buildGeomInfoRecord(wild));
    files.push_back(buildGeomInfoRecord(GeomInfoRecord{}) + "trailing bytes");
    files.push_back("");
    return withDamage(files);
}

void writeGeomInfoSeedCorpus(const std::string& dir) {
    writeSeedFiles(dir, "geom_info", geomInfoSeedCorpus());
}

} // namespace testsupport
